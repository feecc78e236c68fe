// The PC-9801 key translation tables, indexed by machine key code.
//
//   pc98_key_tables      normal, CAPS, SHIFT and CAPS+SHIFT: a character 0x00 to 0x7F, a
//                        function-key value 0x81 to 0x94, or KEY_NO_MEANING
//   pc98_key_sequences   the key-pad mode sequences of the machine key codes
//                        KEYPAD_FIRST to KEYPAD_LAST, NUL-terminated (one is empty)
#pragma once
#include <cstdint>

constexpr uint8_t KEY_NO_MEANING = 0xFF;
constexpr uint8_t KEYPAD_FIRST = 0x36; // ROLL UP
constexpr uint8_t KEYPAD_LAST = 0x50;  // keypad .

struct pc98_key_table_set {
    uint8_t normal[128];
    uint8_t caps[128];
    uint8_t shift[128];
    uint8_t caps_shift[128];
};

extern const pc98_key_table_set pc98_key_tables;
extern const char *const pc98_key_sequences[KEYPAD_LAST - KEYPAD_FIRST + 1];
