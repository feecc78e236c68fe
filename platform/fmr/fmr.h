// The FM-R as the program finds it: text VRAM, console BIOS (INT 91h), keyboard BIOS (INT 90h).
//
//   screen     fmr_power_on (the machine with a screen of the user's terminal's size, or one
//              given by a test), fmr_cols, fmr_rows, FMR_MAX_COLS, FMR_MIN_COLS, FMR_MIN_ROWS,
//              FMR_MAX_ROWS
//   memory     fmr_cell_plane (C800:0000: character, attribute per cell),
//              fmr_kanji_plane (CA00:0000: the JIS code of a kanji's left cell),
//              FMR_BLANK_CHAR, FMR_BLANK_ATTR, FMR_ATTR_* (the attribute byte)
//   row order  fmr_row_of (the CRT's row register), fmr_row_offset, fmr_text_settle
//   INT 91h    fmr_int91_buzzer (AH=01h), fmr_int91_set_screen (AH=03h),
//              fmr_int91_screen_size (AH=04h), fmr_int91_ah09 (AH=09h),
//              fmr_int91_cursor_hide (AH=0Bh), fmr_int91_cursor_at (AH=0Dh),
//              fmr_int91_cursor_get (AH=0Eh)
//   INT 90h    fmr_int90_set_mode (AH=02h), fmr_int90_sense (AH=07h), fmr_int90_read (AH=09h),
//              fmr_int90_program_key (AH=0Eh), fmr_int90_mode (the mode in force),
//              FMR_KEY_MODE_*, FMR_NO_KEY, FMR_KEY_FROM_FUNCTION
//   keys       fmr_key_push: the keyboard puts one key word (DX) into the BIOS buffer;
//              fmr_key_flush, fmr_key_count, FMR_KEY_BUFFER; fmr_function_key (what a
//              function key delivers now); FMR_KEY_* (the FM-R key codes the host side sends)
//   record     fmr_bios: what was asked of the BIOS (tests read it)
//
// Both planes have the same layout: plane row p starts at byte p * 2 * cols, its cell at
// column c at byte p * 2 * cols + c * 2, and screen row r shows plane row fmr_row_of[r]
// (below). The platform's wait (platform/machine/wait.h) shows this VRAM in the user's
// terminal and feeds the key buffer from the user's keys; the BIOS's senses and reads call it.
#pragma once
#include <cstdint>

constexpr int FMR_MAX_COLS = 80;  // the console's blank row holds 80 cells
constexpr int FMR_MIN_COLS = 40;  // the status field is 40 columns wide
constexpr int FMR_MIN_ROWS = 2;   // one terminal line and the status row
constexpr int FMR_MAX_ROWS = 255; // rows travel in one byte (DH)

constexpr uint8_t FMR_BLANK_CHAR = 0x20;
constexpr uint8_t FMR_BLANK_ATTR = 0x07;
// The attribute byte: colour in bits 0 to 2 (bit 0 blue, bit 1 red, bit 2 green).
constexpr uint8_t FMR_ATTR_COLOUR = 0x07;
constexpr uint8_t FMR_ATTR_REVERSE = 0x08;
constexpr uint8_t FMR_ATTR_BLINK = 0x10;
constexpr uint8_t FMR_ATTR_BOLD = 0x20;
constexpr uint8_t FMR_ATTR_KANJI = 0x40; // left half of a kanji whose code is in the kanji plane
// In the first byte of a kanji plane code: the kanji takes its left cell alone, one column.
constexpr uint8_t FMR_KANJI_ONE_COLUMN = 0x80;

// Builds the machine with a screen of cols x rows (held within the limits above), blank
// VRAM ((0x20, 0x07) in every cell), the cursor home and shown, the keyboard in character
// mode with the function keys at their power-on bytes, and a clean record. The process
// entry powers it on with the user's terminal's size (machine_power_on), a test with the
// size it needs; no BIOS call and no host-side function may come before.
void fmr_power_on(int cols, int rows);
int fmr_cols();
int fmr_rows();

// The two planes, each fmr_rows() * fmr_cols() * 2 bytes, sized when the machine powers on.
extern uint8_t *fmr_cell_plane;
extern uint8_t *fmr_kanji_plane;

// The row register of the CRT: screen row r shows plane row fmr_row_of[r] of both planes.
// Power-on sets it in order (screen row r is plane row r). A scroll may change the order
// instead of moving rows, so that its cost does not grow with the rows; fmr_text_settle
// moves every row to its place and puts the register in order again. fmr_row_offset is the
// one place that applies the register: where screen row r starts in either plane. The
// display, the snapshot and the console all go through it.
extern uint8_t fmr_row_of[FMR_MAX_ROWS];
extern uint32_t fmr_plane_row_bytes; // 2 * fmr_cols(), set at power-on
inline uint32_t fmr_row_offset(uint32_t row) {
    return fmr_row_of[row] * fmr_plane_row_bytes;
}
void fmr_text_settle();
void fmr_row_order_reset(int cols); // power-on: in order, rows of cols cells

// --- console BIOS, INT 91h ---
void fmr_int91_buzzer(uint8_t al);         // AH=01h: 05h sounds, 00h stops
void fmr_int91_set_screen(uint16_t dx);    // AH=03h AL=00h: the screen format to use
uint16_t fmr_int91_screen_size();          // AH=04h AL=00h: DH rows, DL columns
void fmr_int91_ah09(uint8_t al);           // AH=09h: recorded, no effect
void fmr_int91_cursor_hide(uint8_t al);    // AH=0Bh: 01h hides, 00h shows
void fmr_int91_cursor_at(uint16_t dx);     // AH=0Dh AL=00h: DH = row + 1, DL = column + 1
uint16_t fmr_int91_cursor_get();           // AH=0Eh AL=00h: DH = row + 1, DL = column + 1

// --- keyboard BIOS, INT 90h ---
// Mode words of AH=02h: with FMR_KEY_MODE_SCAN set, keys arrive as FM-R key codes in DL
// (bit 7 set for a release, DH = 0); otherwise as characters (DH = 0, or 0x80 for the bytes
// of a function key).
constexpr uint16_t FMR_KEY_MODE_SCAN = 0x4000;
constexpr uint16_t FMR_KEY_MODE_CHAR = 0x0200;
constexpr uint16_t FMR_NO_KEY = 0xFF00; // DH = 0xFF: no key waits
constexpr uint8_t FMR_KEY_FROM_FUNCTION = 0x80; // DH of the bytes a function key delivers
constexpr uint8_t FMR_KEY_FROM_TEXT = 0x81;     // DH of typed text: one UTF-8 byte a word, any mode
constexpr int FMR_FUNCTION_KEYS = 10;
constexpr int FMR_FUNCTION_BYTES = 16;          // room for each function key's bytes
constexpr int FMR_KEY_BUFFER = 1024;            // key words the buffer holds

void fmr_int90_set_mode(uint16_t dx);      // AH=02h AL=00h; empties the key buffer
uint16_t fmr_int90_mode();                 // the mode word in force (not a BIOS call)
uint16_t fmr_int90_sense();                // AH=07h AL=00h: next key word, stays; FMR_NO_KEY
uint16_t fmr_int90_read();                 // AH=09h AL=01h: next key word, removed; waits
// AH=0Eh AL=00h DH=0x80: function key n (1 to 10) delivers the len bytes at bytes. A key
// number outside 1 to 10 is ignored; bytes beyond FMR_FUNCTION_BYTES are dropped.
void fmr_int90_program_key(uint8_t n, const uint8_t *bytes, uint16_t len);

// --- the keyboard hardware ---
// One key word into the BIOS buffer. False when the buffer is full.
bool fmr_key_push(uint16_t dx);
void fmr_key_flush();
int fmr_key_count(); // key words waiting
// The bytes function key n (1 to 10) delivers now; *len gets their count.
const uint8_t *fmr_function_key(int n, int *len);

// FM-R key codes of the keys the host side sends (presses; a release has bit 7 set).
constexpr uint8_t FMR_KEY_ESC = 0x01;
constexpr uint8_t FMR_KEY_BS = 0x0F;
constexpr uint8_t FMR_KEY_TAB = 0x10;
constexpr uint8_t FMR_KEY_RETURN = 0x1D;
constexpr uint8_t FMR_KEY_SPACE = 0x35;
constexpr uint8_t FMR_KEY_PAD_ENTER = 0x45;
constexpr uint8_t FMR_KEY_INS = 0x48;
constexpr uint8_t FMR_KEY_DEL = 0x4B;
constexpr uint8_t FMR_KEY_UP = 0x4D;
constexpr uint8_t FMR_KEY_HOME = 0x4E;
constexpr uint8_t FMR_KEY_LEFT = 0x4F;
constexpr uint8_t FMR_KEY_DOWN = 0x50;
constexpr uint8_t FMR_KEY_RIGHT = 0x51;
constexpr uint8_t FMR_KEY_CTRL = 0x52;
constexpr uint8_t FMR_KEY_SHIFT = 0x53;
constexpr uint8_t FMR_KEY_CAPS = 0x55;
constexpr uint8_t FMR_KEY_F1 = 0x5D; // F1 to F10: 0x5D to 0x66
constexpr uint8_t FMR_KEY_PREV = 0x6E;
constexpr uint8_t FMR_KEY_NEXT = 0x70;
constexpr uint8_t FMR_KEY_RELEASE = 0x80;

struct fmr_bios_record {
    uint32_t cursor_moves = 0;   // AH=0Dh calls
    uint16_t cursor_dx = 0x0101; // DX of the last AH=0Dh: where the visible cursor is
    bool cursor_visible = true;  // after AH=0Bh
    uint32_t buzzer_on = 0;      // AH=01h AL=05h calls
    uint32_t buzzer_off = 0;     // AH=01h AL=00h calls
    uint32_t set_screen = 0;     // AH=03h calls
    uint16_t set_screen_dx = 0;  // DX of the last AH=03h
    uint32_t ah09 = 0;           // AH=09h calls
    uint8_t ah09_al = 0;
    uint32_t mode_sets = 0;      // INT 90h AH=02h calls
    uint32_t key_programs = 0;   // INT 90h AH=0Eh calls
    uint32_t keys_lost = 0;      // key words the full buffer refused
};
extern fmr_bios_record fmr_bios;
