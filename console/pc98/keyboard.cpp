// The PC-9801 keyboard: machine key codes from the keyboard BIOS, translated by the tables
// into key codes, and the key-pad sequences handed out one byte per read. Typed text beyond
// ASCII (PC98_KEY_TEXT keys, a character's UTF-8 bytes) goes out in the line's coding system,
// one byte per read.
#include "term/keyboard.h"

#include "console/pc98/keyboard_tables.h"
#include "platform/dos/dos.h"
#include "platform/pc98/pc98.h"
#include "platform/utf8.h"
#include "term/console.h"
#include "term/typed_text.h"

bool keyboard_char_input; // the PC-9801 keyboard has one mode only

namespace {

constexpr uint16_t CTRL_G = 0x07; // what every read gives while the break flag stands
constexpr uint16_t FN_F9 = 0x89;  // the tables' values of F9 and F10
constexpr uint16_t FN_F10 = 0x8A;

struct pending_sequence {
    bool active = false;
    const char *next = nullptr;
};
pending_sequence pending;
typed_text_queue text;

bool text_key(uint16_t ax) {
    return (ax >> 8) == PC98_KEY_TEXT;
}

// The character whose UTF-8 lead byte came with the key just read: its other bytes follow
// in the buffer, since the keyboard puts them in together. Queues what it sends.
void take_text(uint8_t lead) {
    int n = utf8_length(lead);
    if (n < 2) return; // a stray byte: nothing
    char32_t ch = utf8_lead(lead, n);
    for (int i = 1; i < n; ++i) {
        uint16_t ax;
        if (!pc98_int18_sense_key(&ax) || !text_key(ax) || (ax & 0xC0) != 0x80) return;
        ch = ch << 6 | (pc98_int18_read_key() & 0x3F);
    }
    uint16_t ax;
    bool more = pc98_int18_sense_key(&ax) && text_key(ax);
    typed_text_take(&text, ch, more);
}

// Shifted codes that the BIOS delivers with bit 7 set, back to the key's own code.
uint8_t fold(uint8_t k) {
    if (!(k & 0x80)) return k;
    if (k == 0xA1 || k == 0xB1) return 0x51; // NFER
    if (k == 0xA5 || k == 0xB5) return 0x35; // XFER
    if (k >= 0x82 && k <= 0x8B) k -= 0x20;   // SHIFT+F1 to F10
    if (k >= 0x92 && k <= 0x9B) k -= 0x30;   // CTRL+F1 to F10
    return k;
}

uint16_t translate(uint8_t k, uint8_t shift_state) {
    if (k >= 0x80) return KEY_NONE; // a shifted code that does not fold: no meaning
    bool caps = shift_state & PC98_CAPS, shift = shift_state & PC98_SHIFT;
    const pc98_key_table_set &t = pc98_key_tables;
    uint16_t v = caps ? (shift ? t.caps_shift[k] : t.caps[k]) : (shift ? t.shift[k] : t.normal[k]);
    if (shift_state & PC98_CTRL) {
        if (v == FN_F9) return KEY_SEND_BREAK;
        if (v == FN_F10) return KEY_DROP_DTR;
        if (v == 0x20) v = 0x00;
        else if (v >= 0x40 && v <= 0x5F) v -= 0x40;
        else if (v >= 0x61 && v <= 0x7A) v -= 0x60;
        else return KEY_NONE;
    }
    if (v == KEY_NO_MEANING) return KEY_NONE;
    if (v >= 0x81 && v <= 0x94) return uint16_t(0xFFB0 - (v - 0x80));
    return v;
}

} // namespace

bool key_available() {
    con_sync_cursor();
    if (pending.active || typed_text_waiting(text)) return true;
    return pc98_int18_sense_key();
}

// The BIOS gives CTRL+G while the break flag stands; a key-pad sequence under way gives way
// to it too.
uint16_t read_key() {
    if (dos_break_requested()) return CTRL_G;
    for (;;) {
        if (pending.active) {
            uint8_t b = uint8_t(*pending.next++);
            if (b != 0) return b;
            pending.active = false;
            return KEY_NONE;
        }
        if (typed_text_waiting(text)) return typed_text_next(&text);
        uint16_t ax = pc98_int18_read_key();
        if (text_key(ax)) {
            take_text(uint8_t(ax));
            if (typed_text_waiting(text)) continue;
            return KEY_NONE; // a character the line cannot carry
        }
        uint8_t k = fold(uint8_t(ax >> 8));
        if (keypad_mode && k >= KEYPAD_FIRST && k <= KEYPAD_LAST) {
            pending.active = true;
            pending.next = pc98_key_sequences[k - KEYPAD_FIRST];
            continue;
        }
        return translate(k, pc98_shift_state);
    }
}

void keyboard_setup() {}
void keyboard_restore() {}
