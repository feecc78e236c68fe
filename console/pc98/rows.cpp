// PC-9801 console: whole-row moves, blank rows, and the rows of the transcript blocks.
#include "console/pc98/text_screen.h"
#include "term/console.h"
#include "term/console_machine.h"

#include <cstring>

namespace {

void blank_row(uint16_t row) {
    std::memcpy(pc98_text_code + row * PC98_ROW_BYTES, pc98_blank_code, PC98_ROW_BYTES);
    std::memcpy(pc98_text_attr + row * PC98_ROW_BYTES, pc98_blank_attr, PC98_ROW_BYTES);
}

void copy_row(uint16_t to, uint16_t from) {
    std::memcpy(pc98_text_code + to * PC98_ROW_BYTES, pc98_text_code + from * PC98_ROW_BYTES,
                PC98_ROW_BYTES);
    std::memcpy(pc98_text_attr + to * PC98_ROW_BYTES, pc98_text_attr + from * PC98_ROW_BYTES,
                PC98_ROW_BYTES);
}

} // namespace

// Rows move one at a time, up from the top row or down from the bottom row, so that no row
// is overwritten before it has moved. (The C library's move of a whole region measured two
// to three times slower for these short overlapping moves.)
void con_rows_up(uint16_t top, uint16_t bottom) {
    for (uint16_t row = top; row < bottom; ++row)
        copy_row(row, uint16_t(row + 1));
    blank_row(bottom);
}

void con_rows_down(uint16_t top, uint16_t bottom) {
    for (uint16_t row = bottom; row > top; --row)
        copy_row(row, uint16_t(row - 1));
    blank_row(top);
}

void con_erase_below() {
    for (uint16_t row = uint16_t(pc98_cursor_row + 1); row <= scroll_bottom; ++row)
        blank_row(row);
}

void con_ring_store(uint16_t slot, uint16_t row) {
    std::memcpy(pc98_ring_code + slot * PC98_ROW_BYTES, pc98_text_code + row * PC98_ROW_BYTES,
                PC98_ROW_BYTES);
    std::memcpy(pc98_ring_attr + slot * PC98_ROW_BYTES, pc98_text_attr + row * PC98_ROW_BYTES,
                PC98_ROW_BYTES);
}

void con_ring_load(uint16_t slot, uint16_t row) {
    std::memcpy(pc98_text_code + row * PC98_ROW_BYTES, pc98_ring_code + slot * PC98_ROW_BYTES,
                PC98_ROW_BYTES);
    std::memcpy(pc98_text_attr + row * PC98_ROW_BYTES, pc98_ring_attr + slot * PC98_ROW_BYTES,
                PC98_ROW_BYTES);
}
