// The keyboard as the program sees it: key codes, one per read.
//
//   key codes     KEY_NONE, KEY_F1..KEY_F10, KEY_SHIFT_F1..KEY_SHIFT_F5, KEY_SEND_BREAK,
//                 KEY_DROP_DTR, KEY_TEXT
//   reading       key_available, read_key
//   ownership     keyboard_setup, keyboard_restore, keyboard_char_input
//   key-pad mode  keypad_mode
//   typed text    keyboard_coding (its coding system), KEY_TEXT
//
// Each machine console (console/pc98, console/fmr) defines the four operations.
#pragma once
#include <cstdint>

constexpr uint16_t KEY_NONE = 0xFFFF;
constexpr uint16_t KEY_F1 = 0xFFAF;
constexpr uint16_t KEY_F2 = 0xFFAE;
constexpr uint16_t KEY_F3 = 0xFFAD;
constexpr uint16_t KEY_F4 = 0xFFAC;
constexpr uint16_t KEY_F5 = 0xFFAB;
constexpr uint16_t KEY_F6 = 0xFFAA;
constexpr uint16_t KEY_F7 = 0xFFA9;
constexpr uint16_t KEY_F8 = 0xFFA8;
constexpr uint16_t KEY_F9 = 0xFFA7;
constexpr uint16_t KEY_F10 = 0xFFA6;
constexpr uint16_t KEY_SHIFT_F1 = 0xFFA5;
constexpr uint16_t KEY_SHIFT_F2 = 0xFFA4;
constexpr uint16_t KEY_SHIFT_F3 = 0xFFA3;
constexpr uint16_t KEY_SHIFT_F4 = 0xFFA2;
constexpr uint16_t KEY_SHIFT_F5 = 0xFFA1;
// Line control: CTRL+F9 sends a break, CTRL+F10 drops DTR for a while (a hang-up).
constexpr uint16_t KEY_SEND_BREAK = 0xFF9B;
constexpr uint16_t KEY_DROP_DTR = 0xFF9A;
// A byte of typed text beyond ASCII, already in the line's coding system (term/typed_text.h):
// KEY_TEXT with the byte. It is sent like a character, and line recall records it whatever
// the byte (the ESC of a junet designation included).
constexpr uint16_t KEY_TEXT = 0x0100;

// True when read_key will return at once. Also brings the visible cursor to the cursor.
bool key_available();
// The next key code; waits for a key when none is pending.
uint16_t read_key();
// -o: the keyboard delivers characters rather than its own key codes, on a machine whose
// keyboard has both modes (the FM-R). Set once by start-up; each console defines it.
extern bool keyboard_char_input;
void keyboard_setup();
void keyboard_restore();
// The key-pad mode: while it is on, the cursor and keypad keys give their VT sequences.
// Setting and resetting mode 1 (CSI ? 1 h, CSI ? 1 l) turn it on and off, F2 turns it
// over, term_init clears it.
// console/common.cpp defines it.
extern bool keypad_mode;
// The coding system (CODING_*) that typed text goes out in: the emulator's, which sets it
// whenever its own changes. console/common.cpp defines it.
extern uint8_t keyboard_coding;

// True for the low bytes of the abort keys of waiting loops: ESC, CTRL+G, CTRL+C. The bytes
// of typed text are not keys of their own and abort nothing.
inline bool key_is_abort(uint16_t k) {
    if ((k & 0xFF00) == KEY_TEXT) return false;
    uint8_t b = k & 0xFF;
    return b == 0x1B || b == 0x07 || b == 0x03;
}
