// PC-9801 memory and BIOS: the text planes, the DOS cursor bytes, the shift-state byte,
// the keyboard buffer, and the INT 18h / INT DCh calls the program makes.
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/machine/wait.h"
#include "platform/pc98/pc98.h"

uint8_t pc98_text_code[PC98_PLANE_BYTES];
uint8_t pc98_text_attr[PC98_PLANE_BYTES];
uint8_t pc98_cursor_row;
uint8_t pc98_cursor_col;
uint8_t pc98_shift_state;
pc98_bios_record pc98_bios;

namespace {

// The BIOS key buffer: 16 entries of (key code, character, shift state).
struct key_entry {
    uint8_t code, character, shift;
};
constexpr int KEY_BUFFER = 16;
key_entry key_buffer[KEY_BUFFER];
int key_head, key_count;

// What the keyboard gives while the break flag stands: CTRL+G (the key of G with CTRL held,
// the character BEL), the key that ends every prompt and wait.
constexpr key_entry BREAK_KEY = {0x21, 0x07, PC98_CTRL};

} // namespace

// The text screen is 80 x 25 whatever the user's terminal; the planes hold what they held.
void machine_power_on(int, int) {
    pc98_key_flush();
    pc98_bios = pc98_bios_record{};
}

bool pc98_key_push(uint8_t key_code, uint8_t character, uint8_t shift_state) {
    if (key_count == KEY_BUFFER) return false;
    key_buffer[(key_head + key_count) % KEY_BUFFER] = {key_code, character, shift_state};
    ++key_count;
    return true;
}

int pc98_key_room() { return KEY_BUFFER - key_count; }

void pc98_key_flush() { key_head = key_count = 0; }

// A sense that finds no key gives the platform's wait one look (platform_sense_idle, which
// also paces the idle passes). While the break flag stands a key always waits, and it is
// the break key.
bool pc98_int18_sense_key(uint16_t *ax) {
    if (key_count == 0 && !dos_break_requested()) platform_sense_idle();
    bool waiting = key_count > 0 || dos_break_requested();
    if (ax && dos_break_requested()) {
        *ax = uint16_t(BREAK_KEY.code << 8 | BREAK_KEY.character);
    } else if (ax && key_count > 0) {
        const key_entry &e = key_buffer[key_head];
        *ax = uint16_t(e.code << 8 | e.character);
    }
    return waiting;
}

uint16_t pc98_int18_read_key() {
    while (key_count == 0 && !dos_break_requested())
        platform_wait(WAIT_FOREVER, WANT_KEY);
    if (dos_break_requested()) { // the keys in the buffer stay there
        pc98_shift_state = BREAK_KEY.shift;
        return uint16_t(BREAK_KEY.code << 8 | BREAK_KEY.character);
    }
    key_entry e = key_buffer[key_head];
    key_head = (key_head + 1) % KEY_BUFFER;
    --key_count;
    pc98_shift_state = e.shift;
    return uint16_t(e.code << 8 | e.character);
}

void pc98_int18_cursor_on() { pc98_bios.cursor_visible = true; }
void pc98_int18_cursor_off() { pc98_bios.cursor_visible = false; }

void pc98_int18_cursor_at(uint16_t dx) {
    ++pc98_bios.cursor_moves;
    pc98_bios.cursor_dx = dx;
}

void pc98_intdc_putc(uint8_t dl) {
    if (dl == 0x07) {
        ++pc98_bios.bells;
        host_bell();
    }
}
