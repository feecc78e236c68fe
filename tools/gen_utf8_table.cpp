// Generates term/utf8_table.cpp: what each Unicode character above ASCII places on the
// machines' screens, and in how many columns.
//
//   c++ -O2 -o gen_utf8_table tools/gen_utf8_table.cpp
//   ./gen_utf8_table > term/utf8_table.cpp
//
// A character takes the code that the same character has in the other coding systems,
// found through glibc iconv, the first that has it: JIS X0201 katakana (and the yen sign
// and the overline of JIS X0201 Roman); JIS X0208 as EUC-JP decodes it, but the extension
// rows 0x79 to 0x7C, which is what the display shows for these codes; the other Unicode
// forms of the same JIS X0208 codes, as code page 932 and JIS X0213 decode them (U+FF5E
// beside U+301C, U+2014 beside U+2015); JIS X0212 as EUC-JP decodes it; then the rest of
// code page 932: the NEC row 0x2D and the NEC selection of the IBM extension kanji in rows
// 0x79 to 0x7C.
//
// It takes as many columns as wcwidth counts for it in a UTF-8 locale. A two-column
// character takes the two cells of its code; a one-column one whose code is a JIS X0208
// pair takes the left cell alone; one that no set has, or whose JIS X0212 code would need
// two cells, takes the geta mark in the same columns; a character of no columns and the C1
// controls take nothing.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iconv.h>
#include <map>
#include <vector>

namespace {

constexpr uint16_t NOTHING = 0x0000, ONE_COLUMN = 0x0080, X0212 = 0x8000;
constexpr uint16_t GETA = 0x222E;

uint16_t entry[0x10000];
bool taken[0x10000];

// One Unicode scalar from the bytes in through cd, or 0.
uint32_t decode(iconv_t cd, const unsigned char *in, size_t n) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char src[4];
    for (size_t i = 0; i < n; ++i)
        src[i] = char(in[i]);
    unsigned char dst[8];
    char *ip = src, *op = reinterpret_cast<char *>(dst);
    size_t il = n, ol = sizeof dst;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || ol != sizeof dst - 4) return 0;
    uint32_t u =
        uint32_t(dst[0]) | uint32_t(dst[1]) << 8 | uint32_t(dst[2]) << 16 | uint32_t(dst[3]) << 24;
    bool private_use = u >= 0xE000 && u <= 0xF8FF;
    return u < 0x80 || u > 0xFFFF || private_use ? 0 : u;
}

void take(uint32_t u, uint16_t code) {
    if (u == 0 || taken[u]) return;
    taken[u] = true;
    entry[u] = code;
}

void to_sjis(int c1, int c2, unsigned char out[2]) {
    unsigned s1 = ((c1 - 0x21u) >> 1) + 0x81u;
    if (s1 > 0x9F) s1 += 0x40;
    unsigned s2 = (c1 & 1) ? c2 + 0x1Fu + (c2 + 0x1Fu >= 0x7F) : c2 + 0x7Eu;
    out[0] = uint8_t(s1);
    out[1] = uint8_t(s2);
}

bool extension_row(int c1) {
    return c1 >= 0x79 && c1 <= 0x7C;
}

// The cells of character u of width w, its code found or not.
uint16_t cells(uint32_t u, int w) {
    if ((u >= 0x80 && u <= 0x9F) || w == 0) return NOTHING;
    uint16_t code = u < 0x10000 && taken[u] ? entry[u] : GETA;
    if (code < 0x100) return code; // a JIS X0201 cell
    if (w == 2) return code;
    return (code & X0212) ? uint16_t(GETA | ONE_COLUMN) : uint16_t(code | ONE_COLUMN);
}

int width(uint32_t u) {
    return wcwidth(wchar_t(u)) == 2 ? 2 : wcwidth(wchar_t(u)) == 0 ? 0 : 1;
}

int fail(const char *what) {
    std::fprintf(stderr, "gen_utf8_table: %s\n", what);
    return 1;
}

} // namespace

int main() {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) return fail("no C.UTF-8 locale");
    iconv_t euc = iconv_open("UTF-32LE", "EUC-JP");
    iconv_t cp932 = iconv_open("UTF-32LE", "CP932");
    iconv_t x0213 = iconv_open("UTF-32LE", "EUC-JISX0213");
    if (euc == iconv_t(-1) || cp932 == iconv_t(-1) || x0213 == iconv_t(-1))
        return fail("iconv has no EUC-JP, CP932 or EUC-JISX0213");

    for (int b = 0xA1; b <= 0xDF; ++b) {
        unsigned char e[2] = {0x8E, uint8_t(b)};
        take(decode(euc, e, 2), uint16_t(b));
    }
    take(0x00A5, 0x5C);
    take(0x203E, 0x7E);
    // JIS X0208 as EUC-JP decodes it; the other Unicode forms of the same codes as code
    // page 932 and JIS X0213 decode them (U+FF5E for U+301C, U+2014 for U+2015).
    bool x0208[0x80][0x80] = {};
    for (int c1 = 0x21; c1 <= 0x7E; ++c1)
        for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
            unsigned char e[2] = {uint8_t(c1 | 0x80), uint8_t(c2 | 0x80)};
            uint32_t u = extension_row(c1) ? 0 : decode(euc, e, 2);
            x0208[c1][c2] = u != 0;
            take(u, uint16_t(c1 << 8 | c2));
        }
    for (int c1 = 0x21; c1 <= 0x7E; ++c1)
        for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
            unsigned char s[2];
            to_sjis(c1, c2, s);
            if (x0208[c1][c2]) take(decode(cp932, s, 2), uint16_t(c1 << 8 | c2));
        }
    for (int c1 = 0x21; c1 <= 0x7E; ++c1)
        for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
            unsigned char e[2] = {uint8_t(c1 | 0x80), uint8_t(c2 | 0x80)};
            if (x0208[c1][c2]) take(decode(x0213, e, 2), uint16_t(c1 << 8 | c2));
        }
    // JIS X0212 as EUC-JP decodes it, as a character received in euc-japan would be.
    for (int c1 = 0x21; c1 <= 0x7E; ++c1)
        for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
            unsigned char e[3] = {0x8F, uint8_t(c1 | 0x80), uint8_t(c2 | 0x80)};
            take(decode(euc, e, 3), uint16_t(X0212 | c1 << 8 | c2));
        }
    // The rest of code page 932: the NEC row 0x2D and the extension rows.
    for (int c1 = 0x21; c1 <= 0x7E; ++c1)
        for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
            unsigned char s[2];
            to_sjis(c1, c2, s);
            take(decode(cp932, s, 2), uint16_t(c1 << 8 | c2));
        }
    iconv_close(euc);
    iconv_close(cp932);
    iconv_close(x0213);
    if (!taken[0x3042] || entry[0x3042] != 0x2422) return fail("U+3042 is not JIS X0208 0x2422");
    if (!taken[0x2460] || entry[0x2460] != 0x2D21) return fail("U+2460 is not 0x2D21");
    if (!taken[0x2014] || entry[0x2014] != 0x213D) return fail("U+2014 is not 0x213D");
    if (!taken[0xFF5E] || entry[0xFF5E] != 0x2141) return fail("U+FF5E is not 0x2141");

    // The BMP in pages of 256, each page written once however often it comes.
    std::vector<std::vector<uint16_t>> pages;
    std::map<std::vector<uint16_t>, int> page_of;
    int index[256];
    for (int hi = 0; hi < 256; ++hi) {
        std::vector<uint16_t> page(256);
        for (int lo = 0; lo < 256; ++lo) {
            uint32_t u = uint32_t(hi << 8 | lo);
            page[lo] = u < 0x80 ? NOTHING : cells(u, width(u));
        }
        auto found = page_of.find(page);
        if (found == page_of.end()) {
            found = page_of.emplace(page, int(pages.size())).first;
            pages.push_back(page);
        }
        index[hi] = found->second;
    }
    if (pages.size() > 255) return fail("too many pages");

    // Above the BMP no set has a character: runs of code points whose width is not one.
    struct range {
        uint32_t first, last;
        uint16_t cells;
    };
    std::vector<range> ranges;
    for (uint32_t u = 0x10000; u <= 0x10FFFF; ++u) {
        uint16_t c = cells(u, width(u));
        if (c == uint16_t(GETA | ONE_COLUMN)) continue;
        if (!ranges.empty() && ranges.back().last + 1 == u && ranges.back().cells == c)
            ranges.back().last = u;
        else
            ranges.push_back({u, u, c});
    }

    std::printf("// Generated by tools/gen_utf8_table.cpp from glibc iconv's EUC-JP and CP932\n"
                "// mappings and glibc wcwidth; do not edit.\n"
                "#include \"term/utf8_table.h\"\n\n"
                "const uint8_t utf8_page[256] = {\n");
    for (int hi = 0; hi < 256; ++hi)
        std::printf("%s%d,%s", hi % 16 == 0 ? "    " : "", index[hi], hi % 16 == 15 ? "\n" : " ");
    std::printf("};\n\nconst uint16_t utf8_cells[%zu][256] = {\n", pages.size());
    for (const auto &page : pages) {
        std::printf("    {\n");
        for (int lo = 0; lo < 256; ++lo)
            std::printf("%s0x%04X,%s", lo % 8 == 0 ? "        " : "", page[lo],
                        lo % 8 == 7 ? "\n" : " ");
        std::printf("    },\n");
    }
    std::printf("};\n\nconst utf8_range utf8_astral[%zu] = {\n", ranges.size());
    for (const range &r : ranges)
        std::printf("    {0x%05X, 0x%05X, 0x%04X},\n", r.first, r.last, r.cells);
    std::printf("};\nconst size_t utf8_astral_count = %zu;\n", ranges.size());
    return 0;
}
