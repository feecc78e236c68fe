// The four key translation tables and the key-pad sequences. The tables are built at
// compile time from the layout: the character keys in key-code order, the control keys,
// the cursor and keypad block, and the function keys.
#include "console/pc98/keyboard_tables.h"

namespace {

struct char_row {
    uint8_t first_code;
    const char *normal, *shifted;
};
constexpr char_row CHAR_ROWS[] = {
    {0x01, "1234567890-=\\", "!@#$%^&*()_+|"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1D, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x29, "zxcvbnm,./", "ZXCVBNM<>?"},
};

// ROLL UP, ROLL DOWN, INS, DEL, the cursor keys, HOME/CLR, HELP and the keypad, with
// key-pad mode off: the same value in all four tables.
constexpr uint8_t KEYPAD_VALUES[KEYPAD_LAST - KEYPAD_FIRST + 1] = {
    0x0E, 0x10, KEY_NO_MEANING, 0x7F, 0x10, 0x02, 0x06, 0x0E, 0x0C, 0x08, '-', '/', '7', '8',
    '9',  '*',  '4',            '5',  '6',  '+',  '1',  '2',  '3',  '=',  '0', ',', '.',
};

constexpr uint8_t F1_CODE = 0x62;

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

constexpr void set_all(pc98_key_table_set &t, uint8_t code, uint8_t v) {
    t.normal[code] = t.caps[code] = t.shift[code] = t.caps_shift[code] = v;
}

constexpr pc98_key_table_set build() {
    pc98_key_table_set t{};
    for (int i = 0; i < 128; ++i) set_all(t, uint8_t(i), KEY_NO_MEANING);
    set_all(t, 0x00, 0x1B); // ESC
    set_all(t, 0x0F, 0x09); // TAB
    set_all(t, 0x1C, 0x0D); // RETURN
    set_all(t, 0x34, 0x20); // SPACE
    set_all(t, 0x0E, 0x7F); // BS: DEL with SHIFT or CAPS,
    t.normal[0x0E] = 0x08;  // BS alone
    for (const char_row &row : CHAR_ROWS) {
        for (int i = 0; row.normal[i]; ++i) {
            uint8_t code = uint8_t(row.first_code + i);
            char n = row.normal[i], s = row.shifted[i];
            t.normal[code] = uint8_t(n);
            t.shift[code] = uint8_t(s);
            t.caps[code] = uint8_t(is_lower(n) ? n - 'a' + 'A' : n);
            t.caps_shift[code] = uint8_t(is_upper(s) ? s - 'A' + 'a' : s);
        }
    }
    for (int i = 0; i <= KEYPAD_LAST - KEYPAD_FIRST; ++i)
        set_all(t, uint8_t(KEYPAD_FIRST + i), KEYPAD_VALUES[i]);
    // F1 to F10: 0x81 on without SHIFT, 0x8B on with it; CAPS lock inverts SHIFT.
    for (int i = 0; i < 10; ++i) {
        uint8_t code = uint8_t(F1_CODE + i);
        t.normal[code] = t.caps_shift[code] = uint8_t(0x81 + i);
        t.shift[code] = t.caps[code] = uint8_t(0x8B + i);
    }
    return t;
}

} // namespace

constinit const pc98_key_table_set pc98_key_tables = build();

const char *const pc98_key_sequences[KEYPAD_LAST - KEYPAD_FIRST + 1] = {
    "\x1b[5~", // ROLL UP
    "\x1b[6~", // ROLL DOWN
    "\x1b[2~", // INS
    "\x7f",    // DEL
    "\x1bOA",  // cursor up
    "\x1bOD",  // cursor left
    "\x1bOC",  // cursor right
    "\x1bOB",  // cursor down
    "\x1bOP",  // HOME/CLR
    "\x1bOQ",  // HELP
    "\x1bOR",  // keypad -
    "\x1bOS",  // keypad /
    "\x1bOw",  // keypad 7
    "\x1bOx",  // keypad 8
    "\x1bOy",  // keypad 9
    "\x1bOm",  // keypad *
    "\x1bOt",  // keypad 4
    "\x1bOu",  // keypad 5
    "\x1bOv",  // keypad 6
    "\x1bOl",  // keypad +
    "\x1bOq",  // keypad 1
    "\x1bOr",  // keypad 2
    "\x1bOs",  // keypad 3
    "\x1bOM",  // keypad =
    "\x1bOp",  // keypad 0
    "",        // keypad , sends nothing
    "\x1bOn",  // keypad .
};
