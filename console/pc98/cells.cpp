// PC-9801 console: placing characters at the cursor cell, and the cell operations of the
// cursor row (insert, delete, erase to the end of the row).
#include "console/pc98/text_screen.h"
#include "console/run_lanes.h"
#include "term/console.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

const uint8_t pc98_box_drawing[32] = {
    0x24, 0x26, 0x30, 0x34, 0x3C, 0x38, 0x40, 0x50, 0x48, 0x58, 0x60, 0x25, 0x27, 0x33, 0x37, 0x3F,
    0x3B, 0x47, 0x57, 0x4F, 0x5F, 0x6F, 0x44, 0x53, 0x4C, 0x5B, 0x63, 0x41, 0x54, 0x49, 0x5C, 0x66,
};

namespace {

// The bytes of a cell or a pair go into the code plane as one store, their value made in
// a register: assembled in memory, each would wait for the one before.
template <typename T> void store_code(uint32_t off, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(pc98_text_code + off, &v, sizeof v);
    } else {
        for (size_t i = 0; i < sizeof v; ++i)
            pc98_text_code[off + i] = uint8_t(v >> (8 * i));
    }
}

void put_cell(uint32_t off, uint8_t b0, uint8_t b1, uint8_t attr = pc98_attr) {
    store_code(off, uint16_t(b0 | b1 << 8));
    pc98_text_attr[off] = attr;
}

// A two-cell character: left cell (l0, l1), right cell (r0, r1).
void put_pair(uint8_t l0, uint8_t l1, uint8_t r0, uint8_t r1, uint32_t off = pc98_cell,
              uint8_t attr = pc98_attr) {
    store_code(off, uint32_t(l0 | l1 << 8 | r0 << 16 | uint32_t(r1) << 24));
    pc98_text_attr[off] = attr;
    pc98_text_attr[off + 2] = attr;
}

// The cursor after a run of n cells, its cell now at cell.
void end_run(uint32_t cell, size_t n) {
    pc98_cell = cell;
    pc98_col += uint32_t(n);
    pc98_cursor_col = uint8_t(pc98_col);
}

uint32_t row_end() {
    return pc98_cell - pc98_col * 2 + PC98_ROW_BYTES;
}

} // namespace

// The attribute bytes go in four cells at a time: a word of the plane keeps its odd bytes
// and takes the blank attribute in its even ones.
void pc98_blank_cells(uint16_t off, uint16_t n) {
    constexpr uint64_t EVEN = std::bit_cast<uint64_t>(
        std::array<uint8_t, 8>{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0});
    constexpr uint64_t BLANK = std::bit_cast<uint64_t>(std::array<uint8_t, 8>{
        PC98_BLANK_ATTR, 0, PC98_BLANK_ATTR, 0, PC98_BLANK_ATTR, 0, PC98_BLANK_ATTR, 0});
    std::memset(pc98_text_code + off, 0x00, n * 2u);
    uint8_t *attr = pc98_text_attr + off;
    for (; n >= 4; n = uint16_t(n - 4), attr += 8) {
        uint64_t w;
        std::memcpy(&w, attr, 8);
        w = (w & ~EVEN) | BLANK;
        std::memcpy(attr, &w, 8);
    }
    for (; n > 0; --n, attr += 2)
        *attr = PC98_BLANK_ATTR;
}

// The PC-9801 font has the yen sign at 0x5C and the backslash at 0xFC. The code of each
// byte is looked up, which costs one load where the test costs a compare and a select.
namespace {
constexpr auto ascii_code = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = b == 0x5C ? 0xFC : uint8_t(b);
    return t;
}();
} // namespace

void con_put_ascii(uint8_t ch) {
    put_cell(pc98_cell, ascii_code[ch], 0x00);
}

// The cursor cell stays in a register for the run and is written back once. Where the
// processor has 16-byte vectors, sixteen bytes are measured at once: while all belong to
// the run they go at once, and the cells of the run's end within them are blended into
// the planes, with no loop whose end the data decides (a word between two sequences).
// A room of sixteen or more ends in the sixteen that end it, so that the end of a line
// shorter than the row takes no byte-by-byte loop either.
size_t con_put_ascii_run(const uint8_t *p, size_t n, uint16_t top) {
    uint32_t cell = pc98_cell;
    const uint8_t attr = pc98_attr;
    size_t i = 0;
#if defined(__SSE2__)
    if (top == 0x80 || top >= 0x100) {
        const __m128i yen = _mm_set1_epi8(0x5C);
        const __m128i yen_code = _mm_set1_epi8(char(0x5C ^ 0xFC)), zero = _mm_setzero_si128();
        const __m128i attrs = _mm_set1_epi16(attr), odd = _mm_set1_epi16(int16_t(0xFF00));
        for (; i < n; i += 16, cell += 32) {
            if (n - i < 16) {
                // Fewer than sixteen left: the sixteen that end the room, the first of them
                // this run's cells again.
                if (n < 16) break;
                size_t back = 16 - (n - i);
                i -= back;
                cell -= uint32_t(2 * back);
            }
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            int ends = run_ends(v, top);
            v = _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, yen), yen_code));
            auto *code = reinterpret_cast<__m128i *>(pc98_text_code + cell);
            auto *at = reinterpret_cast<__m128i *>(pc98_text_attr + cell);
            if (ends != 0) {
                // The run ends within the sixteen: its cells are blended into the planes.
                int k = std::countr_zero(unsigned(ends));
                __m128i m0, m1;
                first_lanes(k, m0, m1);
                _mm_storeu_si128(code,
                                 blend(m0, _mm_unpacklo_epi8(v, zero), _mm_loadu_si128(code)));
                _mm_storeu_si128(code + 1,
                                 blend(m1, _mm_unpackhi_epi8(v, zero), _mm_loadu_si128(code + 1)));
                // The attribute goes into the low byte of each cell's word only.
                _mm_storeu_si128(at, blend(_mm_andnot_si128(odd, m0), attrs, _mm_loadu_si128(at)));
                _mm_storeu_si128(at + 1, blend(_mm_andnot_si128(odd, m1), attrs,
                                               _mm_loadu_si128(at + 1)));
                i += size_t(k);
                cell += uint32_t(2 * k);
                end_run(cell, i);
                return i;
            }
            _mm_storeu_si128(code, _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(code + 1, _mm_unpackhi_epi8(v, zero));
            // The attribute bytes are the even ones: the odd keep what they hold.
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), odd), attrs));
            _mm_storeu_si128(at + 1,
                             _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at + 1), odd), attrs));
        }
    }
#endif
    for (; i < n && p[i] >= 0x20 && p[i] < top; ++i, cell += 2) {
        put_cell(cell, ascii_code[p[i]], 0x00, attr);
    }
    end_run(cell, i);
    return i;
}

void con_put_x0201(uint8_t b) {
    put_cell(pc98_cell, b, 0x00);
}

namespace {

// The substitutions and the box-drawing row.
[[gnu::noinline]] void put_x0208_other(uint8_t c1, uint8_t c2) {
    if (c1 == 0x74 && c2 == 0x25)
        c1 = 0x51, c2 = 0x5B;
    else if (c1 == 0x74 && c2 == 0x26)
        c1 = 0x5F, c2 = 0x66;
    if (c1 == 0x28) {
        if (c2 >= 0x21 && c2 <= 0x40) {
            uint8_t t = pc98_box_drawing[c2 - 0x21];
            put_pair(0x0C, t, 0x0C, uint8_t(t | 0x80));
        } else {
            // The font has no such cell: the codes stay, the rendition is taken.
            pc98_text_attr[pc98_cell] = pc98_attr;
            pc98_text_attr[pc98_cell + 2] = pc98_attr;
        }
        return;
    }
    put_pair(uint8_t(c1 - 0x20), c2, 0x80, 0x00);
}

} // namespace

void con_put_x0208(uint8_t c1, uint8_t c2) {
    if (c1 == 0x28 || c1 == 0x74) [[unlikely]]
        return put_x0208_other(c1, c2);
    put_pair(uint8_t(c1 - 0x20), c2, 0x80, 0x00);
}

// The left cell as con_put_x0208 writes it; the display shows a left cell that no right
// half follows as the whole character.
void con_put_x0208_left(uint8_t c1, uint8_t c2) {
    if (c1 == 0x74 && c2 == 0x25)
        c1 = 0x51, c2 = 0x5B;
    else if (c1 == 0x74 && c2 == 0x26)
        c1 = 0x5F, c2 = 0x66;
    if (c1 != 0x28)
        put_cell(pc98_cell, uint8_t(c1 - 0x20), c2);
    else if (c2 >= 0x21 && c2 <= 0x40)
        put_cell(pc98_cell, 0x0C, pc98_box_drawing[c2 - 0x21]);
    else
        pc98_text_attr[pc98_cell] = pc98_attr;
}

// As con_put_ascii_run, the cursor cell in a register, and eight pairs at once where the
// processor has 16-byte vectors; the rare rows go the common way.
size_t con_put_x0208_run(const uint8_t *p, size_t n, uint8_t low, uint8_t mask) {
    uint32_t cell = pc98_cell;
    const uint8_t attr = pc98_attr;
    size_t i = 0;
#if defined(__SSE2__)
    {
        const __m128i lows = _mm_set1_epi8(char(low)), masks = _mm_set1_epi8(char(mask));
        const __m128i box = _mm_set1_epi8(0x28), other = _mm_set1_epi8(0x74);
        const __m128i row_base = _mm_set1_epi16(0x0020), right = _mm_set1_epi16(0x0080);
        const __m128i attrs = _mm_set1_epi16(attr), odd = _mm_set1_epi16(int16_t(0xFF00));
        for (; n - i >= 16; i += 16, cell += 32) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, lows), v)) != 0xFFFF) break;
            v = _mm_and_si128(v, masks);
            __m128i rare = _mm_or_si128(_mm_cmpeq_epi8(v, box), _mm_cmpeq_epi8(v, other));
            if (_mm_movemask_epi8(rare) & 0x5555) break; // a first byte of a rare row
            // Each pair (c1, c2) as the left cell (c1 - 0x20, c2) and the right (0x80, 0).
            __m128i left = _mm_sub_epi8(v, row_base);
            auto *code = reinterpret_cast<__m128i *>(pc98_text_code + cell);
            _mm_storeu_si128(code, _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(code + 1, _mm_unpackhi_epi16(left, right));
            auto *at = reinterpret_cast<__m128i *>(pc98_text_attr + cell);
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), odd), attrs));
            _mm_storeu_si128(at + 1,
                             _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at + 1), odd), attrs));
        }
    }
#endif
    for (; i + 1 < n && p[i] >= low && p[i + 1] >= low; i += 2, cell += 4) {
        uint8_t c1 = p[i] & mask, c2 = p[i + 1] & mask;
        if (c1 == 0x28 || c1 == 0x74) [[unlikely]] {
            pc98_cell = cell;
            put_x0208_other(c1, c2);
            continue;
        }
        put_pair(uint8_t(c1 - 0x20), c2, 0x80, 0x00, cell, attr);
    }
    end_run(cell, i);
    return i;
}

void con_put_x0212(uint8_t c1, uint8_t c2) {
    uint16_t code = pc98_x0212_lookup(uint16_t(c1 << 8 | c2));
    uint8_t r = uint8_t((code >> 8) - 0x20), c = uint8_t(code);
    put_pair(r, c, r, uint8_t(c | 0x80));
}

// A count beyond the end of the row moves nothing and blanks up to the end of the row.
void con_insert_chars(uint16_t n) {
    uint16_t room = uint16_t(PC98_COLS - pc98_col);
    if (n > room) n = room;
    uint16_t moved = uint16_t(room - n);
    std::memmove(pc98_text_code + pc98_cell + n * 2, pc98_text_code + pc98_cell, moved * 2u);
    std::memmove(pc98_text_attr + pc98_cell + n * 2, pc98_text_attr + pc98_cell, moved * 2u);
    pc98_blank_cells(pc98_cell, n);
}

void con_delete_char() {
    uint16_t end = row_end();
    uint16_t moved = uint16_t(end - pc98_cell - 2);
    std::memmove(pc98_text_code + pc98_cell, pc98_text_code + pc98_cell + 2, moved);
    std::memmove(pc98_text_attr + pc98_cell, pc98_text_attr + pc98_cell + 2, moved);
    pc98_blank_cells(uint16_t(end - 2), 1);
}

void con_erase_eol() {
    pc98_blank_cells(pc98_cell, uint16_t(PC98_COLS - pc98_col));
}
