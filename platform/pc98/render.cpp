// The PC-9801 text screen as the host draws it: the code and attribute planes become
// cells, the CRT BIOS cursor the visible cursor, and the two planes the VRAM snapshot; both
// take the rows through the row register.
//
// A code cell (B0, B1) with B1 = 0 holds a one-byte code B0. Otherwise it holds half of a
// two-byte code: row B0 + 0x20, column B1 & 0x7F, the right half when B1 bit 7 is set. A
// left half is followed by its right half, either (0x80, 0x00) or the same code with bit 7;
// the pair is one double-width character. A left half that no right half follows is the
// character in one column (a one-column character of a UTF-8 host), or a half without its
// other half where the terminal draws the character two cells wide. Row 0x2C, the
// line-drawing row, has halves that stand alone: the line character, and the arm that
// reaches into the right cell.
#include <cstring>

#include "platform/host/glyph.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"

namespace {

constexpr uint8_t LINE_ROW = 0x0C; // B0 of row 0x2C

uint8_t colour_of(uint8_t attr) { return attr >> 5; }

uint8_t flags_of(uint8_t attr) {
    uint8_t f = 0;
    if (!(attr & 0x01)) f |= HOST_SECRET;
    if (attr & 0x02) f |= HOST_BLINK;
    if (attr & 0x04) f |= HOST_REVERSE;
    if (attr & 0x08) f |= HOST_UNDERLINE;
    return f;
}

// The one-byte codes of the PC-9801 font: ASCII, the yen sign at 0x5C and the backslash at
// 0xFC, half-width katakana.
char32_t one_byte(uint8_t b) {
    if (b == 0x00) return U' ';
    if (b == 0xFC) return U'\\';
    if (b == 0x5C) return glyph_x0201(b);
    if (b >= 0xA1 && b <= 0xDF) return glyph_x0201(b);
    char32_t u = glyph_ascii(b);
    return u != 0 ? u : GLYPH_ORPHAN;
}

bool is_right_half_of(const uint8_t *left, const uint8_t *right) {
    return (right[0] == 0x80 && right[1] == 0x00) ||
           (right[0] == left[0] && right[1] == (left[1] | 0x80));
}

} // namespace

void machine_screen_size(int *cols, int *rows) {
    *cols = PC98_COLS;
    *rows = PC98_ROWS;
}

void machine_render(host_cell *cells) {
    for (int r = 0; r < PC98_ROWS; ++r) {
        for (int c = 0; c < PC98_COLS; ++c) {
            uint32_t at = pc98_row_offset(r) + c * 2;
            const uint8_t *code = pc98_text_code + at;
            uint8_t attr = pc98_text_attr[at];
            host_cell *out = cells + r * PC98_COLS + c;
            uint8_t colour = colour_of(attr), flags = flags_of(attr);
            if (code[1] == 0) {
                // 0x80 alone is the right half of a character whose left half is gone.
                char32_t u = code[0] == 0x80 ? U' ' : one_byte(code[0]);
                glyph_single(out, u, colour, flags);
                continue;
            }
            uint8_t c2 = code[1] & 0x7F;
            bool right = code[1] & 0x80;
            if (code[0] == LINE_ROW) {
                char32_t line = glyph_pc98_line(c2);
                char32_t u = line == 0 ? GLYPH_ORPHAN : right ? glyph_box_right(line) : line;
                glyph_single(out, u, colour, flags);
                continue;
            }
            char32_t u = right ? 0 : glyph_jis(uint8_t(code[0] + 0x20), c2);
            if (!right && c + 1 < PC98_COLS && is_right_half_of(code, code + 2)) {
                glyph_pair(out, u != 0 ? u : GLYPH_GETA, colour, flags);
                ++c;
                continue;
            }
            // A left half alone is the character in one column, where it has one.
            glyph_single(out, u != 0 ? u : GLYPH_ORPHAN, colour, flags);
        }
    }
}

int machine_memory(const uint8_t **spans, size_t *lengths) {
    spans[0] = pc98_text_code;
    lengths[0] = sizeof pc98_text_code;
    spans[1] = pc98_text_attr;
    lengths[1] = sizeof pc98_text_attr;
    spans[2] = pc98_row_of;
    lengths[2] = sizeof pc98_row_of;
    return 3;
}

void machine_cursor(int *col, int *row, bool *visible) {
    if (pc98_bios.cursor_moves == 0) { // still where DOS left it
        *col = pc98_cursor_col;
        *row = pc98_cursor_row;
    } else {
        *row = pc98_bios.cursor_dx / PC98_ROW_BYTES;
        *col = pc98_bios.cursor_dx % PC98_ROW_BYTES / 2;
    }
    *visible = pc98_bios.cursor_visible;
}

void machine_snapshot(uint8_t *plane1, uint8_t *plane2, int *cursor_col, int *cursor_row) {
    for (int r = 0; r < PC98_ROWS; ++r) {
        uint32_t from = pc98_row_offset(r);
        memcpy(plane1 + r * PC98_ROW_BYTES, pc98_text_code + from, PC98_ROW_BYTES);
        memcpy(plane2 + r * PC98_ROW_BYTES, pc98_text_attr + from, PC98_ROW_BYTES);
    }
    *cursor_col = pc98_cursor_col;
    *cursor_row = pc98_cursor_row;
}
