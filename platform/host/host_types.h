// What the user's terminal shows and what it was typed, independent of the machine.
//
//   host_cell     one drawn cell, HOST_* renditions
//   host_key      one decoded key, HK_* kinds
//   host_screen   what a frame is drawn from: the machine's screen size, its memory and cursor
#pragma once
#include <cstddef>
#include <cstdint>

// One drawn cell. ch is a Unicode scalar; width 2 for the left half of a double-width
// character, 0 for the cell under its right half, 1 otherwise.
struct host_cell {
    char32_t ch = U' ';
    uint8_t width = 1;
    uint8_t colour = 7; // bit 0 blue, bit 1 red, bit 2 green
    uint8_t flags = 0;  // HOST_*
    bool operator==(const host_cell &) const = default;
};
constexpr uint8_t HOST_REVERSE = 0x01;
constexpr uint8_t HOST_UNDERLINE = 0x02;
constexpr uint8_t HOST_BLINK = 0x04;
constexpr uint8_t HOST_SECRET = 0x08;
constexpr uint8_t HOST_BOLD = 0x10;

enum host_key_kind : uint8_t {
    HK_CHAR,      // value: Unicode scalar as typed (ASCII letters keep their case)
    HK_FUNCTION,  // value: 1..10
    HK_UP, HK_DOWN, HK_LEFT, HK_RIGHT,
    HK_HOME, HK_END, HK_INSERT, HK_DELETE, HK_PAGE_UP, HK_PAGE_DOWN,
    HK_BACKSPACE, HK_ENTER, HK_TAB, HK_ESCAPE,
    HK_KEYPAD,    // value: the keypad key's ASCII: '0'..'9' '+' '-' '*' '/' '.' ',' '=' '\r'
};
struct host_key {
    host_key_kind kind = HK_CHAR;
    uint32_t value = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// What a frame is drawn from: the screen's size, everything its cells are rendered from
// (up to HOST_SPANS spans of bytes; while none changes, the cells stay the same) and the
// visible cursor.
constexpr int HOST_SPANS = 4;
struct host_screen {
    int cols = 0, rows = 0;
    int spans = 0;
    const uint8_t *span[HOST_SPANS] = {};
    size_t length[HOST_SPANS] = {};
    int cursor_col = 0, cursor_row = 0;
    bool cursor_shows = false;
};
