// FM-R console: placing characters, the cells of the cursor row, whole-row moves, the rows
// of the transcript blocks and the status row.
//
// A one-cell character is (character, attribute) in the cell plane. A kanji leaves the
// character bytes of its two cells alone, marks its left cell's attribute with 0x40 and
// puts its JIS code into the kanji plane at the left cell. Blank cells go into the cell
// plane only; stale kanji codes do not show once the attribute lacks 0x40. A kanji that
// takes one column alone has bit 7 set in the first byte of its code in the kanji plane,
// and the cell after it is not its right half.
#include "console/fmr/fmr_console.h"
#include "console/run_lanes.h"
#include "term/console.h"
#include "term/console_machine.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// The two bytes of a cell as one store, their value made in a register. The planes are
// reached through pointers that a byte store might alias, so the hot paths copy the
// pointers and the cursor cell into locals and write the cursor back once.
inline void store_cell(uint8_t *at, uint8_t ch, uint8_t attr) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v = uint16_t(ch | attr << 8);
        std::memcpy(at, &v, sizeof v);
    } else {
        at[0] = ch;
        at[1] = attr;
    }
}

void put_one(uint8_t ch) { store_cell(fmr_cell_plane + fmr_cell, ch, fmr_attr); }

// A kanji at byte offset off of both planes, its code already substituted.
inline void put_kanji_at(uint8_t *cells, uint8_t *kanji, uint32_t off, uint8_t attr, uint8_t c1,
                         uint8_t c2) {
    cells[off + 1] = uint8_t(attr | FMR_ATTR_KANJI);
    cells[off + 3] = attr;
    store_cell(kanji + off, c1, c2);
}

void put_kanji(uint8_t c1, uint8_t c2) {
    put_kanji_at(fmr_cell_plane, fmr_kanji_plane, fmr_cell, fmr_attr, c1, c2);
}

// The two codes that the FM-R font keeps elsewhere.
inline void substitute(uint8_t &c1, uint8_t &c2) {
    if (c1 == 0x74 && c2 == 0x25) [[unlikely]] {
        c1 = 0x51;
        c2 = 0x5B;
    } else if (c1 == 0x74 && c2 == 0x26) [[unlikely]] {
        c1 = 0x5F;
        c2 = 0x66;
    }
}

// A row of blank cells, the source of every blanking.
constexpr auto BLANK_CELLS = [] {
    std::array<uint8_t, 2 * FMR_MAX_COLS> row{};
    for (size_t i = 0; i < row.size(); i += 2) {
        row[i] = FMR_BLANK_CHAR;
        row[i + 1] = FMR_BLANK_ATTR;
    }
    return row;
}();

void move_cells(uint32_t to, uint32_t from, uint16_t count) {
    std::memmove(fmr_cell_plane + to, fmr_cell_plane + from, size_t(count) * 2);
    std::memmove(fmr_kanji_plane + to, fmr_kanji_plane + from, size_t(count) * 2);
}

uint16_t status_row() { return term_lines; }

// The status field is the last 40 columns of a row wider than 40 (columns 40 to 79 on an
// 80-column screen), so that it always lies inside the row.
uint16_t status_column(uint16_t pos) {
    return term_cols > 40 ? uint16_t(pos + term_cols - 40) : pos;
}

} // namespace

void fmr_blank_cells(uint32_t off, uint16_t n) {
    uint8_t *at = fmr_cell_plane + off;
    for (size_t left = n; left > 0;) {
        size_t cells = left < size_t(FMR_MAX_COLS) ? left : size_t(FMR_MAX_COLS);
        std::memcpy(at, BLANK_CELLS.data(), cells * 2);
        at += cells * 2;
        left -= cells;
    }
}

void fmr_blank_row(uint16_t row) { fmr_blank_cells(fmr_offset(0, row), term_cols); }

// --- placing ---

// The FM-R stores ASCII and JIS X0201 alike, 0x5C included.
void con_put_ascii(uint8_t ch) { put_one(ch); }

// Where the processor has 16-byte vectors, sixteen bytes are measured at once, each byte
// paired with the attribute: while all belong to the run they go at once, and the cells of
// the run's end within them are blended into the plane, with no loop whose end the data
// decides (a word between two sequences). A room of sixteen or more ends in the sixteen
// that end it, so that the end of a line shorter than the row takes no byte-by-byte loop
// either.
size_t con_put_ascii_run(const uint8_t *p, size_t n, uint16_t top) {
    uint8_t *at = fmr_cell_plane + fmr_cell;
    const uint8_t attr = fmr_attr;
    size_t i = 0;
#if defined(__SSE2__)
    if (top == 0x80 || top >= 0x100) {
        const __m128i attrs = _mm_set1_epi8(char(attr));
        for (; i < n; i += 16) {
            if (n - i < 16) {
                // Fewer than sixteen left: the sixteen that end the room, the first of them
                // this run's cells again.
                if (n < 16) break;
                i = n - 16;
            }
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            int ends = run_ends(v, top);
            auto *cells = reinterpret_cast<__m128i *>(at + 2 * i);
            if (ends != 0) {
                // The run ends within the sixteen: its cells are blended into the plane.
                int k = std::countr_zero(unsigned(ends));
                __m128i m0, m1;
                first_lanes(k, m0, m1);
                _mm_storeu_si128(cells,
                                 blend(m0, _mm_unpacklo_epi8(v, attrs), _mm_loadu_si128(cells)));
                _mm_storeu_si128(cells + 1, blend(m1, _mm_unpackhi_epi8(v, attrs),
                                                  _mm_loadu_si128(cells + 1)));
                i += size_t(k);
                n = i; // the run has ended
                break;
            }
            _mm_storeu_si128(cells, _mm_unpacklo_epi8(v, attrs));
            _mm_storeu_si128(cells + 1, _mm_unpackhi_epi8(v, attrs));
        }
    }
#endif
    for (; i < n && p[i] >= 0x20 && p[i] < top; ++i)
        store_cell(at + 2 * i, p[i], attr);
    fmr_col = uint16_t(fmr_col + i);
    fmr_cell += uint32_t(2 * i);
    return i;
}
void con_put_x0201(uint8_t b) { put_one(b); }

void con_put_x0208(uint8_t c1, uint8_t c2) {
    substitute(c1, c2);
    put_kanji(c1, c2);
}

// Eight pairs at once where the processor has 16-byte vectors, but for row 0x74, whose
// two substitutions go the common way.
size_t con_put_x0208_run(const uint8_t *p, size_t n, uint8_t low, uint8_t mask) {
    uint8_t *cells = fmr_cell_plane, *kanji = fmr_kanji_plane;
    const uint8_t attr = fmr_attr;
    uint32_t off = fmr_cell;
    size_t i = 0;
#if defined(__SSE2__)
    {
        const __m128i lows = _mm_set1_epi8(char(low)), masks = _mm_set1_epi8(char(mask));
        const __m128i substituted = _mm_set1_epi8(0x74), zero = _mm_setzero_si128();
        // A pair's four bytes of each plane: the code in the left cell of the kanji plane,
        // the two attributes in the cell plane; the other bytes keep theirs.
        const __m128i code_keep = _mm_set1_epi32(int32_t(0xFFFF0000));
        const __m128i attr_keep = _mm_set1_epi32(0x00FF00FF);
        const __m128i attrs =
            _mm_set1_epi32(int32_t(uint32_t(attr) << 24 | uint32_t(attr | FMR_ATTR_KANJI) << 8));
        for (; n - i >= 16; i += 16, off += 32) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, lows), v)) != 0xFFFF) break;
            v = _mm_and_si128(v, masks);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, substituted)) & 0x5555) break;
            auto *k = reinterpret_cast<__m128i *>(kanji + off);
            auto *c = reinterpret_cast<__m128i *>(cells + off);
            for (int half = 0; half < 2; ++half) {
                __m128i codes =
                    half == 0 ? _mm_unpacklo_epi16(v, zero) : _mm_unpackhi_epi16(v, zero);
                __m128i kept = _mm_and_si128(_mm_loadu_si128(k + half), code_keep);
                _mm_storeu_si128(k + half, _mm_or_si128(kept, codes));
                kept = _mm_and_si128(_mm_loadu_si128(c + half), attr_keep);
                _mm_storeu_si128(c + half, _mm_or_si128(kept, attrs));
            }
        }
    }
#endif
    for (; i + 1 < n && p[i] >= low && p[i + 1] >= low; i += 2, off += 4) {
        uint8_t c1 = p[i] & mask, c2 = p[i + 1] & mask;
        substitute(c1, c2);
        put_kanji_at(cells, kanji, off, attr, c1, c2);
    }
    fmr_col = uint16_t(fmr_col + i);
    fmr_cell = off;
    return i;
}

void con_put_x0208_left(uint8_t c1, uint8_t c2) {
    substitute(c1, c2);
    fmr_cell_plane[fmr_cell + 1] = uint8_t(fmr_attr | FMR_ATTR_KANJI);
    fmr_kanji_plane[fmr_cell] = uint8_t(c1 | FMR_KANJI_ONE_COLUMN);
    fmr_kanji_plane[fmr_cell + 1] = c2;
}

// The FM-R font has no JIS X0212: every character shows as the geta mark.
void con_put_x0212(uint8_t, uint8_t) { put_kanji(FMR_GETA >> 8, FMR_GETA & 0xFF); }

// --- the cursor row ---

// A count beyond the end of the row blanks up to the end and moves nothing.
void con_insert_chars(uint16_t n) {
    uint16_t room = uint16_t(term_cols - fmr_col);
    if (n > room) n = room;
    move_cells(fmr_cell + n * 2u, fmr_cell, uint16_t(room - n));
    fmr_blank_cells(fmr_cell, n);
}

void con_delete_char() {
    uint16_t right = uint16_t(term_cols - fmr_col - 1);
    move_cells(fmr_cell, fmr_cell + 2, right);
    fmr_blank_cells(fmr_offset(uint16_t(term_cols - 1), fmr_row), 1);
}

void con_erase_eol() { fmr_blank_cells(fmr_cell, uint16_t(term_cols - fmr_col)); }

void con_erase_below() {
    for (uint16_t row = uint16_t(fmr_row + 1); row <= scroll_bottom; ++row) fmr_blank_row(row);
}

// --- whole rows and the transcript ---

// A row move changes the row register instead of copying the rows: the plane row that
// leaves the moved range is blanked and takes the place of the row that is freed, so that
// a scroll costs one blank row whatever the screen's height. What the screen shows is the
// same as if the rows had been copied; the cursor row may now lie elsewhere in the planes.

void con_rows_up(uint16_t top, uint16_t bottom) {
    uint8_t freed = fmr_row_of[top];
    std::memmove(fmr_row_of + top, fmr_row_of + top + 1, bottom - top);
    fmr_row_of[bottom] = freed;
    fmr_blank_row(bottom);
    fmr_cell = fmr_offset(fmr_col, fmr_row);
}

void con_rows_down(uint16_t top, uint16_t bottom) {
    uint8_t freed = fmr_row_of[bottom];
    std::memmove(fmr_row_of + top + 1, fmr_row_of + top, bottom - top);
    fmr_row_of[top] = freed;
    fmr_blank_row(top);
    fmr_cell = fmr_offset(fmr_col, fmr_row);
}

void con_ring_store(uint16_t slot, uint16_t row) {
    uint32_t rb = fmr_row_bytes(), at = fmr_offset(0, row);
    std::memcpy(fmr_ring_cells + slot * rb, fmr_cell_plane + at, rb);
    std::memcpy(fmr_ring_kanji + slot * rb, fmr_kanji_plane + at, rb);
}

void con_ring_load(uint16_t slot, uint16_t row) {
    uint32_t rb = fmr_row_bytes(), at = fmr_offset(0, row);
    std::memcpy(fmr_cell_plane + at, fmr_ring_cells + slot * rb, rb);
    std::memcpy(fmr_kanji_plane + at, fmr_ring_kanji + slot * rb, rb);
}

// --- the status row ---

void con_status_clear() { fmr_blank_row(status_row()); }

void con_status_put_char(uint16_t pos, uint8_t ch) {
    uint16_t col = status_column(pos);
    if (col >= term_cols) return;
    fmr_cell_plane[fmr_offset(col, status_row())] = ch;
}

void con_status_put_text(uint16_t pos, const char *text) {
    uint16_t col = status_column(pos);
    for (; *text && col < term_cols; ++text, ++col) {
        uint32_t off = fmr_offset(col, status_row());
        fmr_cell_plane[off] = uint8_t(*text);
        fmr_cell_plane[off + 1] = FMR_STATUS_ATTR;
    }
}
