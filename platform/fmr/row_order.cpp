// The CRT's row register: the order in which the rows of the text planes show on the
// screen, and settling the planes into that order.
#include "platform/fmr/fmr.h"

#include <cstring>

uint8_t fmr_row_of[FMR_MAX_ROWS];
uint32_t fmr_plane_row_bytes;

void fmr_row_order_reset(int cols) {
    for (int r = 0; r < FMR_MAX_ROWS; ++r)
        fmr_row_of[r] = uint8_t(r);
    fmr_plane_row_bytes = 2u * uint32_t(cols);
}

namespace {

void copy_row(int to, const uint8_t *cells, const uint8_t *kanji) {
    std::memcpy(fmr_cell_plane + to * fmr_plane_row_bytes, cells, fmr_plane_row_bytes);
    std::memcpy(fmr_kanji_plane + to * fmr_plane_row_bytes, kanji, fmr_plane_row_bytes);
}

} // namespace

// The order is a permutation. Each of its cycles is walked once with one spare row, so
// every row out of place is copied once.
void fmr_text_settle() {
    uint8_t spare_cells[2 * FMR_MAX_COLS], spare_kanji[2 * FMR_MAX_COLS];
    const uint32_t rb = fmr_plane_row_bytes;
    for (int start = 0; start < fmr_rows(); ++start) {
        if (fmr_row_of[start] == start) continue;
        std::memcpy(spare_cells, fmr_cell_plane + start * rb, rb);
        std::memcpy(spare_kanji, fmr_kanji_plane + start * rb, rb);
        for (int r = start;;) {
            int from = fmr_row_of[r];
            fmr_row_of[r] = uint8_t(r);
            if (from == start) {
                copy_row(r, spare_cells, spare_kanji);
                break;
            }
            copy_row(r, fmr_cell_plane + from * rb, fmr_kanji_plane + from * rb);
            r = from;
        }
    }
}
