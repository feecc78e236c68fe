// The PC-9801 console's own state and helpers, shared by its files.
//
//   cursor cell   pc98_cell: byte offset of the cursor cell in both planes; pc98_col: the
//                 cursor column
//   rendition     pc98_attr: the current attribute byte; PC98_BLANK_ATTR, PC98_STATUS_ATTR
//   blank rows    pc98_blank_code, pc98_blank_attr: one row of blank cells per plane
//   ring          pc98_ring_code, pc98_ring_attr: the transcript blocks, 120 rows each
//   cells         pc98_offset, pc98_plane_offset, pc98_blank_cells
//   row order     pc98_settle
//   visible       pc98_forget_visible_cursor
//   tables        pc98_box_drawing, pc98_x0212_lookup
#pragma once
#include "platform/pc98/pc98.h"

#include <cstdint>

constexpr uint8_t PC98_BLANK_ATTR = 0x81;  // shown, green, no flags
constexpr uint8_t PC98_STATUS_ATTR = 0xA5; // shown, reverse, cyan
constexpr uint16_t PC98_GETA = 0x222E;     // JIS X0208 geta mark
constexpr uint16_t PC98_NO_POSITION = 0xFFFF;

// Invariant after every console operation: pc98_cell is the plane offset of the cell at
// the column and row bytes of the DOS console work area. con_set_cursor computes it and the
// advances move it with the column, so a put acts on the cursor cell also while a wrap is
// pending in the last column.
//
// Both are full words: each received byte reads back what the byte before it stored, and a
// word load takes its value from the store without waiting for it to reach the cache, which
// a byte or halfword load does not. pc98_col is the cursor column that the DOS console work
// area byte mirrors; the console writes the byte whenever the column changes.
extern uint32_t pc98_cell;
extern uint32_t pc98_col;
extern uint8_t pc98_attr;
extern uint8_t pc98_blank_code[PC98_ROW_BYTES];
extern uint8_t pc98_blank_attr[PC98_ROW_BYTES];
extern uint8_t *pc98_ring_code;
extern uint8_t *pc98_ring_attr;

// Where a cell shows: its offset in planes that are settled.
inline uint16_t pc98_offset(uint16_t col, uint16_t row) {
    return uint16_t(row * PC98_ROW_BYTES + col * 2);
}

// Where a cell lies in the planes now, through the row order.
inline uint32_t pc98_plane_offset(uint32_t col, uint32_t row) {
    return pc98_row_offset(row) + col * 2;
}

// Whole-row moves change the row order and blank one row; the planes settle when the
// console hands the screen on (con_sync_cursor, a screen save) and at con_init.
void pc98_settle();

// The next con_sync_cursor puts the visible cursor whatever its cache says.
void pc98_forget_visible_cursor();

// n blank cells from byte offset off on, in both planes.
void pc98_blank_cells(uint16_t off, uint16_t n);

// Cell byte in row 0x2C of the PC-9801 line-drawing set for JIS X0208 0x2821 + i.
extern const uint8_t pc98_box_drawing[32];

// The PC-9801 code of a JIS X0212 character, or PC98_GETA when the font lacks it.
uint16_t pc98_x0212_lookup(uint16_t jis);
