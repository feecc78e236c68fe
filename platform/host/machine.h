// What the host layer asks of the machine it shows (platform/pc98 or platform/fmr; each
// build links one).
//
//   host_cell, host_key        what is drawn, what was typed (machine independent)
//   machine_power_on           the machine ready, with a screen of the user's terminal's
//                              size where the machine's screen can take it
//   machine_screen_size        the machine's text screen in cells
//   machine_render             the text VRAM as cells to draw
//   machine_cursor             where the visible cursor is, and whether it shows
//   machine_memory             the memory the screen is drawn from (to see that nothing
//                              changed without drawing)
//   machine_key                one key the user typed, into the machine's keyboard (false
//                              when its buffer is full: the host offers the key again later)
//   machine_snapshot           the VRAM snapshot (KOBVRAM): the two planes and the cursor
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/utf8.h"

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

// The process entry calls it first, before the host starts; nothing of the machine may be
// used before.
void machine_power_on(int cols, int rows);
void machine_screen_size(int *cols, int *rows);
void machine_render(host_cell *cells); // cols * rows cells, row by row
void machine_cursor(int *col, int *row, bool *visible);
// Everything machine_render reads, as up to MACHINE_SPANS spans of bytes; the count of spans.
// While none of them changes, machine_render gives the same cells.
constexpr int MACHINE_SPANS = 4;
int machine_memory(const uint8_t **spans, size_t *lengths);
bool machine_key(const host_key &k);
// The snapshot: both planes (rows * cols * 2 bytes each) and the cursor.
void machine_snapshot(uint8_t *plane1, uint8_t *plane2, int *cursor_col, int *cursor_row);

