// The order in which the rows of the text planes show on the screen, and settling the
// planes into that order.
#include "platform/pc98/pc98.h"

#include <cstring>

static_assert(PC98_ROWS == 25);
uint8_t pc98_row_of[PC98_ROWS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

namespace {

void copy_row(int to, const uint8_t *code, const uint8_t *attr) {
    std::memcpy(pc98_text_code + to * PC98_ROW_BYTES, code, PC98_ROW_BYTES);
    std::memcpy(pc98_text_attr + to * PC98_ROW_BYTES, attr, PC98_ROW_BYTES);
}

} // namespace

// The order is a permutation. Each of its cycles is walked once with one spare row, so
// every row out of place is copied once.
void pc98_text_settle() {
    static const uint8_t in_order[PC98_ROWS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    if (std::memcmp(pc98_row_of, in_order, PC98_ROWS) == 0) return; // every idle sense asks
    uint8_t spare_code[PC98_ROW_BYTES], spare_attr[PC98_ROW_BYTES];
    for (int start = 0; start < PC98_ROWS; ++start) {
        if (pc98_row_of[start] == start) continue;
        std::memcpy(spare_code, pc98_text_code + start * PC98_ROW_BYTES, PC98_ROW_BYTES);
        std::memcpy(spare_attr, pc98_text_attr + start * PC98_ROW_BYTES, PC98_ROW_BYTES);
        for (int r = start;;) {
            int from = pc98_row_of[r];
            pc98_row_of[r] = uint8_t(r);
            if (from == start) {
                copy_row(r, spare_code, spare_attr);
                break;
            }
            copy_row(r, pc98_text_code + from * PC98_ROW_BYTES,
                     pc98_text_attr + from * PC98_ROW_BYTES);
            r = from;
        }
    }
}
