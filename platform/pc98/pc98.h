// The PC-9801 as the program finds it: text VRAM, DOS console work area, BIOS calls.
//
//   memory     pc98_text_code (A000:0000), pc98_text_attr (A200:0000), PC98_ROW_BYTES,
//              pc98_cursor_row (0060:0110), pc98_cursor_col (0060:011C),
//              pc98_shift_state (0000:053A)
//   row order  pc98_row_of (the CRT's row register), pc98_row_offset, pc98_text_settle
//   INT 18h    pc98_int18_read_key (AH=00h), pc98_int18_sense_key (AH=01h),
//              pc98_int18_cursor_on (AH=11h), pc98_int18_cursor_off (AH=12h),
//              pc98_int18_cursor_at (AH=13h)
//   INT DCh    pc98_intdc_putc (CL=10h AH=00h)
//   keys       pc98_key_push: the keyboard hardware puts a key into the BIOS buffer
//              (PC98_KEY_TEXT: a byte of typed text);
//              pc98_key_room: how many more it takes
//   record     pc98_bios: what was asked of the BIOS (tests read it)
//
// The platform's wait (platform/machine/wait.h) shows this VRAM in the user's terminal and
// feeds the key buffer from the user's keys; the BIOS's senses and reads call it.
#pragma once
#include <cstdint>

constexpr int PC98_COLS = 80;
constexpr int PC98_ROWS = 25;
constexpr int PC98_ROW_BYTES = 160;
constexpr int PC98_PLANE_BYTES = PC98_ROWS * PC98_ROW_BYTES; // 4000

extern uint8_t pc98_text_code[PC98_PLANE_BYTES];
extern uint8_t pc98_text_attr[PC98_PLANE_BYTES];
// The row register of the CRT: screen row r shows plane row pc98_row_of[r] of both planes.
// A scroll may change the order instead of moving rows; pc98_text_settle moves every row
// to its place and puts the register in order again. pc98_row_offset is the one place that
// applies the register: where screen row r starts in either plane. The display, the
// snapshot and the console go through it. The console settles the planes before it hands
// the screen on (every keyboard sense, a screen save), so that whoever reads the planes at
// rest finds screen row r at byte r * 160.
extern uint8_t pc98_row_of[PC98_ROWS];
inline uint32_t pc98_row_offset(uint32_t row) {
    return pc98_row_of[row] * uint32_t(PC98_ROW_BYTES);
}
void pc98_text_settle();

extern uint8_t pc98_cursor_row;
extern uint8_t pc98_cursor_col;
extern uint8_t pc98_shift_state; // bit 0 SHIFT, bit 1 CAPS, bit 4 CTRL

constexpr uint8_t PC98_SHIFT = 0x01;
constexpr uint8_t PC98_CAPS = 0x02;
constexpr uint8_t PC98_CTRL = 0x10;

// AH=00h: waits for a key and removes it; returns AX (AH = machine key code, AL = character).
// Sets pc98_shift_state to the state that came with the key. While the break flag stands
// (dos_break_requested) the key is CTRL+G, and the buffer keeps its keys.
uint16_t pc98_int18_read_key();
// AH=01h: true (BH nonzero) when a key waits (always while the break flag stands); the key
// stays, and *ax (when given) gets it as AH=00h would return it.
bool pc98_int18_sense_key(uint16_t *ax = nullptr);
void pc98_int18_cursor_on();          // AH=11h
void pc98_int18_cursor_off();         // AH=12h
void pc98_int18_cursor_at(uint16_t dx); // AH=13h, DX = byte offset of the cell
void pc98_intdc_putc(uint8_t dl);     // INT DCh CL=10h AH=00h; 0x07 sounds the buzzer

// The keyboard: one key into the BIOS buffer, with the shift state it came with.
// False when the buffer (16 keys) is full. Text from an input method comes as key code
// PC98_KEY_TEXT, one byte of its UTF-8 a key (a code that no key of the keyboard has).
constexpr uint8_t PC98_KEY_TEXT = 0x7F;
bool pc98_key_push(uint8_t key_code, uint8_t character, uint8_t shift_state);
int pc98_key_room();
void pc98_key_flush();

struct pc98_bios_record {
    uint32_t cursor_moves = 0;  // AH=13h calls
    uint16_t cursor_dx = 0;     // DX of the last AH=13h
    bool cursor_visible = true; // after AH=11h / AH=12h
    uint32_t bells = 0;         // BEL written through INT DCh
};
extern pc98_bios_record pc98_bios;
