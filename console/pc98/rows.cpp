// PC-9801 console: whole-row moves, blank rows, and the rows of the transcript blocks.
//
// A row move changes the row order (pc98_row_of) instead of copying the rows: the row
// that leaves the moved range is blanked and takes the place of the row that is freed.
// What the screen shows is the same as if the rows had been copied, and the planes get
// their rows in place when they settle. A scroll of the whole terminal area thus writes
// one blank row and one transcript row instead of moving 23 rows of both planes.
#include "console/pc98/text_screen.h"
#include "term/console.h"
#include "term/console_machine.h"

#include <cstring>

namespace {

uint8_t *code_row(uint16_t row) {
    return pc98_text_code + pc98_plane_offset(0, row);
}
uint8_t *attr_row(uint16_t row) {
    return pc98_text_attr + pc98_plane_offset(0, row);
}

void blank_row(uint16_t row) {
    std::memcpy(code_row(row), pc98_blank_code, PC98_ROW_BYTES);
    std::memcpy(attr_row(row), pc98_blank_attr, PC98_ROW_BYTES);
}

// The cursor row may now lie elsewhere in the planes.
void follow_cursor() {
    pc98_cell = pc98_plane_offset(pc98_col, pc98_cursor_row);
}

} // namespace

void con_rows_up(uint16_t top, uint16_t bottom) {
    uint8_t freed = pc98_row_of[top];
    std::memmove(pc98_row_of + top, pc98_row_of + top + 1, bottom - top);
    pc98_row_of[bottom] = freed;
    blank_row(bottom);
    follow_cursor();
}

void con_rows_down(uint16_t top, uint16_t bottom) {
    uint8_t freed = pc98_row_of[bottom];
    std::memmove(pc98_row_of + top + 1, pc98_row_of + top, bottom - top);
    pc98_row_of[top] = freed;
    blank_row(top);
    follow_cursor();
}

void con_erase_below() {
    for (uint16_t row = uint16_t(pc98_cursor_row + 1); row <= scroll_bottom; ++row)
        blank_row(row);
}

void con_ring_store(uint16_t slot, uint16_t row) {
    std::memcpy(pc98_ring_code + slot * PC98_ROW_BYTES, code_row(row), PC98_ROW_BYTES);
    std::memcpy(pc98_ring_attr + slot * PC98_ROW_BYTES, attr_row(row), PC98_ROW_BYTES);
}

void con_ring_load(uint16_t slot, uint16_t row) {
    std::memcpy(code_row(row), pc98_ring_code + slot * PC98_ROW_BYTES, PC98_ROW_BYTES);
    std::memcpy(attr_row(row), pc98_ring_attr + slot * PC98_ROW_BYTES, PC98_ROW_BYTES);
}
