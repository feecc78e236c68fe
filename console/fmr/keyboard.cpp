// FM-R keyboard: key codes from the keyboard BIOS (INT 90h).
//
// Scan-code input mode (the default): the BIOS delivers FM-R key codes, presses and
// releases; the program keeps its own shift state from the presses and releases of SHIFT,
// CTRL and CAPS and translates the other presses by its tables, as on the PC-9801.
// Character input mode (-o): the key code is the character the BIOS delivers; F1 to F10
// are programmed to deliver 0x81 to 0x8A and come back as the command keys.
// In both modes typed text beyond ASCII (words with DH = FMR_KEY_FROM_TEXT, a character's
// UTF-8 bytes) goes out in the line's coding system, one byte per read.
#include "console/fmr/keytables.h"
#include "platform/dos/dos.h"
#include "platform/fmr/fmr.h"
#include "platform/utf8.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/typed_text.h"

bool keyboard_char_input;

namespace {

constexpr uint8_t STATE_CAPS = 0x01;
constexpr uint8_t STATE_SHIFT = 0x04;
constexpr uint8_t STATE_CTRL = 0x10;
constexpr uint16_t KEY_QUIT = 0x07; // CTRL+G ends every prompt and wait
constexpr uint8_t FN_F9 = 0x89;      // the tables' values of F9 and F10
constexpr uint8_t FN_F10 = 0x8A;

uint8_t shift_state;
const char *pending; // the rest of a key sequence being handed out, or nullptr

typed_text_queue text;

bool char_mode() { return keyboard_char_input; }
bool no_key(uint16_t dx) { return (dx >> 8) == 0xFF; }
bool text_word(uint16_t dx) {
    return (dx >> 8) == FMR_KEY_FROM_TEXT;
}

// The character whose UTF-8 lead byte was just read: its other bytes follow in the buffer,
// since the keyboard puts them in together. Queues what it sends.
void take_text(uint8_t lead) {
    int n = utf8_length(lead);
    if (n < 2) return; // a stray byte: nothing
    char32_t ch = utf8_lead(lead, n);
    for (int i = 1; i < n; ++i) {
        uint16_t w = fmr_int90_sense();
        if (!text_word(w) || (w & 0xC0) != 0x80) return;
        ch = ch << 6 | (fmr_int90_read() & 0x3F);
    }
    typed_text_take(&text, ch, text_word(fmr_int90_sense()));
}

// Presses and releases of the shift keys, and every other release, change the shift
// state and mean nothing more. True for such a key word.
bool shift_event(uint16_t w) {
    if (w & FMR_KEY_RELEASE) {
        if (w == (FMR_KEY_SHIFT | FMR_KEY_RELEASE)) shift_state &= uint8_t(~STATE_SHIFT);
        else if (w == (FMR_KEY_CTRL | FMR_KEY_RELEASE)) shift_state &= uint8_t(~STATE_CTRL);
        return true;
    }
    if (w == FMR_KEY_CAPS) shift_state ^= STATE_CAPS;
    else if (w == FMR_KEY_SHIFT) shift_state |= STATE_SHIFT;
    else if (w == FMR_KEY_CTRL) shift_state |= STATE_CTRL;
    else return false;
    return true;
}

uint16_t command_or_value(uint8_t v) {
    if (v == 0xFF) return KEY_NONE;
    if (v >= 0x81 && v <= 0x94) return uint16_t(0xFFB0 - (v - 0x80));
    return v;
}

uint16_t next_pending() {
    uint8_t b = uint8_t(*pending++);
    if (b) return b;
    pending = nullptr;
    return KEY_NONE;
}

uint16_t translate(uint8_t k) {
    if (keypad_mode) {
        if (const char *seq = fmr_keypad_sequence(k)) {
            pending = seq;
            return next_pending();
        }
    }
    bool caps = shift_state & STATE_CAPS, shift = shift_state & STATE_SHIFT;
    fmr_key_set set = caps ? (shift ? KEYS_CAPS_SHIFT : KEYS_CAPS)
                           : (shift ? KEYS_SHIFT : KEYS_NORMAL);
    uint8_t v = fmr_key_table(set, k);
    if (shift_state & STATE_CTRL) {
        if (v == FN_F9) return KEY_SEND_BREAK;
        if (v == FN_F10) return KEY_DROP_DTR;
        if (v == 0x20) v = 0x00;
        else if (v >= 0x40 && v <= 0x5F) v = uint8_t(v - 0x40);
        else if (v >= 0x61 && v <= 0x7A) v = uint8_t(v - 0x60);
        else return KEY_NONE;
    }
    return command_or_value(v);
}

// Waits until a key word is in the BIOS buffer; false when the break flag stands first.
bool wait_for_key() {
    while (no_key(fmr_int90_sense()))
        if (dos_break_requested()) return false;
    return true;
}

} // namespace

// Shift presses and releases in scan-code mode are taken here and passed over: the key they
// came with (CTRL, then G) is available at once, not at the next wait's end.
bool key_available() {
    if (dos_break_requested()) return true;
    if (pending || typed_text_waiting(text)) return true;
    for (;;) {
        uint16_t w = fmr_int90_sense();
        if (no_key(w)) {
            con_sync_cursor();
            return false;
        }
        if (char_mode() || text_word(w) || !shift_event(w)) return true;
        fmr_int90_read();
    }
}

// In scan-code mode a read that meets the shift keys or releases takes them as key_available
// does and reads on, so that only key presses reach the tables.
uint16_t read_key() {
    for (;;) {
        if (dos_break_requested()) return KEY_QUIT;
        if (pending) return next_pending();
        if (typed_text_waiting(text)) return typed_text_next(&text);
        if (!wait_for_key()) return KEY_QUIT;
        uint16_t w = fmr_int90_read();
        if (no_key(w)) continue;
        if (text_word(w)) {
            take_text(uint8_t(w));
            if (typed_text_waiting(text)) continue;
            return KEY_NONE; // a character the line cannot carry
        }
        if (char_mode()) {
            uint8_t dl = w & 0xFF;
            if ((w >> 8) == FMR_KEY_FROM_FUNCTION && dl >= 0x81 && dl <= 0x8A)
                return uint16_t(0xFFB0 - (dl - 0x80));
            return dl;
        }
        if (shift_event(w)) continue;
        return translate(uint8_t(w));
    }
}

void keyboard_setup() {
    if (!char_mode()) {
        fmr_int90_set_mode(FMR_KEY_MODE_SCAN);
        return;
    }
    for (uint8_t n = 1; n <= FMR_FUNCTION_KEYS; ++n) {
        uint8_t b = uint8_t(0x80 + n);
        fmr_int90_program_key(n, &b, 1);
    }
}

// Hands the keyboard back as the program found it: character mode, or F1 to F10 as
// ESC S, ESC T, ESC U, ESC V, ESC W, ESC E, ESC J, ESC P, ESC Q, ESC Z.
void keyboard_restore() {
    if (!char_mode()) {
        fmr_int90_set_mode(FMR_KEY_MODE_CHAR);
        return;
    }
    static const char letters[] = "@STUVWEJPQZ";
    for (uint8_t n = 1; n <= FMR_FUNCTION_KEYS; ++n) {
        uint8_t bytes[2] = {0x1B, uint8_t(letters[n])};
        fmr_int90_program_key(n, bytes, 2);
    }
}
