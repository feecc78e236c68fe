// The FM-R key translation: four tables indexed by the FM-R key code, and the key-pad
// sequences.
//
//   fmr_key_table          KEYS_NORMAL, KEYS_CAPS, KEYS_SHIFT, KEYS_CAPS_SHIFT
//   fmr_keypad_sequence    the key-pad mode sequence of a key code, or nullptr
//
// A table value is a character (0x00 to 0x7F), a function-key value 0x81 to 0x94, or 0xFF
// for no meaning.
#pragma once
#include <cstdint>

enum fmr_key_set : uint8_t { KEYS_NORMAL, KEYS_CAPS, KEYS_SHIFT, KEYS_CAPS_SHIFT };

// The table value of key code k (0x00 to 0x7F) in one of the four tables.
uint8_t fmr_key_table(fmr_key_set set, uint8_t k);
// The NUL-terminated sequence sent in key-pad mode, or nullptr for a key without one.
const char *fmr_keypad_sequence(uint8_t k);
