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

// count rows from row `from` to row `to`, in both planes; memmove copies
// overlapping rows in the safe direction.
void move_rows(uint16_t to, uint16_t from, uint16_t count) {
    size_t bytes = size_t(count) * PC98_ROW_BYTES;
    std::memmove(pc98_text_code + to * PC98_ROW_BYTES, pc98_text_code + from * PC98_ROW_BYTES,
                 bytes);
    std::memmove(pc98_text_attr + to * PC98_ROW_BYTES, pc98_text_attr + from * PC98_ROW_BYTES,
                 bytes);
}

} // namespace

void con_rows_up(uint16_t top, uint16_t bottom) {
    move_rows(top, uint16_t(top + 1), uint16_t(bottom - top));
    blank_row(bottom);
}

void con_rows_down(uint16_t top, uint16_t bottom) {
    move_rows(uint16_t(top + 1), top, uint16_t(bottom - top));
    blank_row(top);
}

void con_erase_below() {
    for (uint16_t row = uint16_t(pc98_cursor_row + 1); row <= scroll_bottom; ++row) blank_row(row);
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
