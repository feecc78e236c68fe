// The FM-R text screen as the host draws it: the cell plane and the kanji plane become
// cells, the console BIOS cursor the visible cursor, and the two planes the VRAM snapshot;
// both take the rows through the row register.
//
// A cell whose attribute has 0x40 is the left half of the kanji whose JIS code stands at
// that cell in the kanji plane; the cell after it is its right half, unless the code's first
// byte has bit 7 set: then the kanji takes its one cell alone. Every other cell shows
// its character byte from the FM-R's one-byte font: ASCII (0x5C a backslash) and
// half-width katakana.
#include "platform/fmr/fmr.h"
#include "platform/host/glyph.h"
#include "platform/machine/machine.h"

#include <cstring>

namespace {

uint8_t flags_of(uint8_t attr) {
    uint8_t f = 0;
    if (attr & FMR_ATTR_REVERSE) f |= HOST_REVERSE;
    if (attr & FMR_ATTR_BLINK) f |= HOST_BLINK;
    if (attr & FMR_ATTR_BOLD) f |= HOST_BOLD;
    return f;
}

char32_t one_byte(uint8_t b) {
    if (b >= 0xA1 && b <= 0xDF) return glyph_x0201(b);
    if (b == 0x00) return U' ';
    char32_t u = glyph_ascii(b);
    return u != 0 ? u : GLYPH_ORPHAN;
}

} // namespace

void machine_screen_size(int *cols, int *rows) {
    *cols = fmr_cols();
    *rows = fmr_rows();
}

void machine_render(host_cell *cells) {
    int cols = fmr_cols(), rows = fmr_rows();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            uint32_t at = fmr_row_offset(r) + c * 2;
            uint8_t ch = fmr_cell_plane[at], attr = fmr_cell_plane[at + 1];
            host_cell *out = cells + r * cols + c;
            uint8_t colour = attr & FMR_ATTR_COLOUR, flags = flags_of(attr);
            if (!(attr & FMR_ATTR_KANJI)) {
                glyph_single(out, one_byte(ch), colour, flags);
                continue;
            }
            uint8_t k1 = fmr_kanji_plane[at], k2 = fmr_kanji_plane[at + 1];
            char32_t u = glyph_jis(uint8_t(k1 & ~FMR_KANJI_ONE_COLUMN), k2);
            if (k1 & FMR_KANJI_ONE_COLUMN) { // the character in one column
                glyph_single(out, u != 0 ? u : GLYPH_ORPHAN, colour, flags);
                continue;
            }
            if (c + 1 == cols) { // a left half without room for its right half
                glyph_single(out, GLYPH_ORPHAN, colour, flags);
                continue;
            }
            glyph_pair(out, u != 0 ? u : GLYPH_GETA, colour, flags);
            ++c;
        }
    }
}

int machine_memory(const uint8_t **spans, size_t *lengths) {
    size_t bytes = size_t(fmr_cols()) * fmr_rows() * 2;
    spans[0] = fmr_cell_plane;
    lengths[0] = bytes;
    spans[1] = fmr_kanji_plane;
    lengths[1] = bytes;
    spans[2] = fmr_row_of;
    lengths[2] = size_t(fmr_rows());
    return 3;
}

void machine_cursor(int *col, int *row, bool *visible) {
    uint16_t dx = fmr_int91_cursor_get();
    *col = (dx & 0xFF) - 1;
    *row = (dx >> 8) - 1;
    *visible = fmr_bios.cursor_visible;
}

void machine_snapshot(uint8_t *plane1, uint8_t *plane2, int *cursor_col, int *cursor_row) {
    uint32_t rb = fmr_plane_row_bytes;
    for (int r = 0; r < fmr_rows(); ++r) {
        std::memcpy(plane1 + r * rb, fmr_cell_plane + fmr_row_offset(r), rb);
        std::memcpy(plane2 + r * rb, fmr_kanji_plane + fmr_row_offset(r), rb);
    }
    bool visible;
    machine_cursor(cursor_col, cursor_row, &visible);
}
