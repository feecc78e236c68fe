// The FM-R console's own state and helpers, shared by its files.
//
//   cursor        fmr_col, fmr_row: the program's cursor; fmr_cell: byte offset of the
//                 cursor cell in both planes
//   rendition     fmr_attr: the current attribute byte; FMR_STATUS_ATTR
//   rows          fmr_row_bytes, fmr_offset, fmr_blank_row, fmr_blank_cells
//   ring          fmr_ring_cells, fmr_ring_kanji: the transcript blocks, 120 rows each
//   visible       fmr_forget_visible_cursor
#pragma once
#include "platform/fmr/fmr.h"

#include <cstdint>

constexpr uint8_t FMR_STATUS_ATTR = 0x05;
constexpr uint16_t FMR_GETA = 0x222E; // JIS X0208 geta mark
constexpr uint16_t FMR_NO_POSITION = 0xFFFF;

// Invariant after every console operation: fmr_cell is the offset of the cell at
// (fmr_col, fmr_row). con_set_cursor computes it and the advances move it with the column,
// so a put acts on the cursor cell also while a wrap is pending in the last column.
extern uint16_t fmr_col;
extern uint16_t fmr_row;
extern uint32_t fmr_cell;
extern uint8_t fmr_attr;
extern uint8_t *fmr_ring_cells;
extern uint8_t *fmr_ring_kanji;

// Bytes of one row of either plane: 2 x term_cols.
uint32_t fmr_row_bytes();
// Where the cell at (col, row) of the screen lies in the planes, through the row register.
inline uint32_t fmr_offset(uint16_t col, uint16_t row) {
    return fmr_row_offset(row) + col * 2u;
}

// The next con_sync_cursor puts the visible cursor whatever its cache says.
void fmr_forget_visible_cursor();

// Blank cells (0x20, 0x07) into the cell plane only: n cells from byte offset off on, or
// the whole row.
void fmr_blank_cells(uint32_t off, uint16_t n);
void fmr_blank_row(uint16_t row);
