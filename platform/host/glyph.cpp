// Character codes to Unicode, and the cells they fill. The JIS table is built once through
// iconv; every lookup afterwards is an array read.
#include "platform/host/glyph.h"

#include <iconv.h>

#include <cwchar>

namespace {

// Each byte of a JIS code runs from 0x21 to 0x7E, which makes 94 values.
constexpr int JIS_SIDE = 94;
char32_t jis_table[JIS_SIDE * JIS_SIDE];
// Set before the table is filled, so a failed iconv_open is not tried again; entries that neither
// converter fills stay 0, meaning no character.
bool jis_ready;

// Converts the bytes in through cd into one Unicode scalar; 0 when iconv gives none.
char32_t convert(iconv_t cd, const unsigned char *in, size_t n) {
    if (cd == iconv_t(-1)) return 0;
    // Returns cd to its initial state, as a failed conversion before this one may have left it
    // midway.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char src[4] = {};
    for (size_t i = 0; i < n; ++i) src[i] = char(in[i]);
    unsigned char dst[8] = {};
    char *ip = src, *op = reinterpret_cast<char *>(dst);
    size_t il = n, ol = sizeof dst;
    // Exactly four output bytes must be used and no input left, so a code that yields two scalars
    // counts as none.
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || ol != sizeof dst - 4) return 0;
    char32_t u = char32_t(dst[0]) | char32_t(dst[1]) << 8 | char32_t(dst[2]) << 16 |
                 char32_t(dst[3]) << 24;
    bool private_use = u >= 0xE000 && u <= 0xF8FF;
    return private_use ? 0 : u;
}

// The Shift_JIS bytes of the JIS code (c1, c2).
void to_sjis(uint8_t c1, uint8_t c2, unsigned char out[2]) {
    // Two JIS rows share one lead byte. JIS 0x467C: (0x46 - 0x21) >> 1 is 0x12, plus 0x81 is 0x93;
    // the row is even, so the second byte is 0x7C + 0x7E = 0xFA.
    unsigned s1 = ((c1 - 0x21u) >> 1) + 0x81u;
    // Skips 0xA0 to 0xDF, where Shift_JIS has its one-byte katakana.
    if (s1 > 0x9F) s1 += 0x40;
    unsigned s2;
    if (c1 & 1) {
        s2 = c2 + 0x1Fu;
        // 0x7F is no trail byte, so c2 = 0x60 gives 0x80.
        if (s2 >= 0x7F) ++s2;
    } else {
        s2 = c2 + 0x7Eu;
    }
    out[0] = uint8_t(s1);
    out[1] = uint8_t(s2);
}

bool cp932_row(uint8_t c1) { return c1 >= 0x79 && c1 <= 0x7C; }

// The terminal's width of ch, or 0 when it cannot show it.
int width_of(char32_t ch) {
    // wcwidth follows LC_CTYPE, so the locale must be set before cells are filled.
    int w = wcwidth(wchar_t(ch));
    return w < 0 ? 0 : w;
}

char32_t narrow_fallback() { return width_of(GLYPH_ORPHAN) == 1 ? GLYPH_ORPHAN : U'?'; }

} // namespace

void glyph_init() {
    if (jis_ready) return;
    jis_ready = true;
    iconv_t euc = iconv_open("UTF-32LE", "EUC-JP");
    iconv_t cp932 = iconv_open("UTF-32LE", "CP932");
    for (int r = 0; r < JIS_SIDE; ++r) {
        for (int c = 0; c < JIS_SIDE; ++c) {
            uint8_t c1 = uint8_t(0x21 + r), c2 = uint8_t(0x21 + c);
            unsigned char e[2] = {uint8_t(c1 | 0x80), uint8_t(c2 | 0x80)};
            unsigned char s[2];
            to_sjis(c1, c2, s);
            // EUC-JP decides first; CP932 fills its gaps and alone supplies the rows of cp932_row.
            char32_t u = cp932_row(c1) ? 0 : convert(euc, e, 2);
            if (u == 0) u = convert(cp932, s, 2);
            jis_table[r * JIS_SIDE + c] = u;
        }
    }
    if (euc != iconv_t(-1)) iconv_close(euc);
    if (cp932 != iconv_t(-1)) iconv_close(cp932);
}

char32_t glyph_ascii(uint8_t b) { return b >= 0x20 && b <= 0x7E ? char32_t(b) : 0; }

char32_t glyph_x0201(uint8_t b) {
    if (b == 0x5C) return U'\u00A5';
    if (b == 0x7E) return U'\u203E';
    if (b >= 0x21 && b <= 0x7D) return char32_t(b);
    if (b >= 0xA1 && b <= 0xDF) return char32_t(0xFF61 + (b - 0xA1));
    return 0;
}

char32_t glyph_jis(uint8_t c1, uint8_t c2) {
    // Keeps the index inside the table: 0x2121 is entry 0, 0x7E7E entry 8835.
    if (c1 < 0x21 || c1 > 0x7E || c2 < 0x21 || c2 > 0x7E) return 0;
    glyph_init();
    return jis_table[(c1 - 0x21) * JIS_SIDE + (c2 - 0x21)];
}

char32_t glyph_pc98_line(uint8_t c2) {
    if (c2 < 0x24 || c2 >= 0x24 + GLYPH_BOX_COUNT) return 0;
    return GLYPH_BOX_FIRST + (c2 - 0x24);
}

char32_t glyph_box_right(char32_t box) {
    if (box < GLYPH_BOX_FIRST || box >= GLYPH_BOX_FIRST + GLYPH_BOX_COUNT) return U' ';
    return glyph_box_right_table[box - GLYPH_BOX_FIRST];
}

void glyph_single(host_cell *cell, char32_t ch, uint8_t colour, uint8_t flags) {
    // A cell of width 1 must advance the terminal by one column, or the rest of the row would
    // shift.
    if (width_of(ch) != 1) ch = narrow_fallback();
    *cell = {ch, 1, colour, flags};
}

// Writes two[0] and two[1] in every case, so the caller must have a cell to the right.
void glyph_pair(host_cell *two, char32_t ch, uint8_t colour, uint8_t flags) {
    int w = width_of(ch);
    if (w == 0) {
        // The terminal cannot show it: the geta mark, or two question marks.
        ch = GLYPH_GETA;
        w = width_of(ch);
        if (w != 2) {
            two[0] = two[1] = {U'?', 1, colour, flags};
            return;
        }
    }
    if (w == 2) {
        two[0] = {ch, 2, colour, flags};
        // Width 0 marks the right half, which draw_frame steps over along with its left.
        two[1] = {U' ', 0, colour, flags};
    } else {
        // A narrow character gets a real space after it, so the pair still fills two columns.
        two[0] = {ch, 1, colour, flags};
        two[1] = {U' ', 1, colour, flags};
    }
}
