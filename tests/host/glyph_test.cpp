// The PC-9801 text VRAM as the host draws it: code and attribute cells to drawn cells, and
// the drawn cells' renditions to curses.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <vector>

#include "platform/host/glyph.h"
#include "platform/machine/machine.h"
#include "platform/host/host_internal.h"
#include "platform/pc98/pc98.h"

namespace {

// Widths as a UTF-8 terminal has them.
const bool utf8_locale = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// One column as place() lays it into text VRAM: b0 and b1 go to the even and odd byte of the code
// cell, attr to the even byte of the attribute cell. A kanji therefore takes two entries, one for
// each half.
struct vram_cell {
    uint8_t b0, b1, attr;
};
// What one rendered column must hold. A two-column character is a pair: its own cell with width 2,
// then a blank cell with width 0 for the column it covers.
struct drawn {
    char32_t ch;
    uint8_t width;
};
// The entries of expect are matched by index against row 1 from column 0, and only as many columns
// as it lists are checked.
struct glyph_case {
    const char *what;
    std::vector<vram_cell> cells; // from column 0 of row 1
    std::vector<drawn> expect;
};

// For two-byte characters b0 is the JIS row less 0x20 and b1 the JIS cell byte: 日 is 0x467C,
// stored as 0x26 0x7C. Its right half is either 0x80 0, or the same code with bit 7 of b1 set,
// 0x26 0xFC.
const glyph_case GLYPH_CASES[] = {
    {"ASCII", {{'A', 0, 0x81}, {'~', 0, 0x81}, {'\'', 0, 0x81}}, {{U'A', 1}, {U'~', 1}, {U'\'', 1}}},
    {"yen sign and backslash", {{0x5C, 0, 0x81}, {0xFC, 0, 0x81}}, {{U'¥', 1}, {U'\\', 1}}},
    {"blank", {{0, 0, 0x81}}, {{U' ', 1}}},
    {"half-width katakana", {{0xB1, 0, 0x81}, {0xDF, 0, 0x81}, {0xA1, 0, 0x81}},
     {{U'ｱ', 1}, {U'ﾟ', 1}, {U'｡', 1}}},
    {"kanji as the console stores them", {{0x26, 0x7C, 0x81}, {0x80, 0, 0x81}, {0x2B, 0x5C, 0x81}, {0x80, 0, 0x81}},
     {{U'日', 2}, {U' ', 0}, {U'本', 2}, {U' ', 0}}},
    {"kanji with an explicit right half", {{0x26, 0x7C, 0x81}, {0x26, 0xFC, 0x81}}, {{U'日', 2}, {U' ', 0}}},
    {"hiragana", {{0x04, 0x22, 0x81}, {0x80, 0, 0x81}}, {{U'あ', 2}, {U' ', 0}}},
    {"box corner: the arm reaches right", {{0x0C, 0x30, 0x81}, {0x0C, 0xB0, 0x81}}, {{U'┌', 1}, {U'─', 1}}},
    {"box corner: no arm right", {{0x0C, 0x34, 0x81}, {0x0C, 0xB4, 0x81}}, {{U'┐', 1}, {U' ', 1}}},
    {"box: vertical and horizontal", {{0x0C, 0x26, 0x81}, {0x0C, 0xA6, 0x81}, {0x0C, 0x24, 0x81}, {0x0C, 0xA4, 0x81}},
     {{U'│', 1}, {U' ', 1}, {U'─', 1}, {U'─', 1}}},
    {"box: heavy tee", {{0x0C, 0x47, 0x81}, {0x0C, 0xC7, 0x81}}, {{U'┣', 1}, {U'━', 1}}},
    {"box: last of the row", {{0x0C, 0x6F, 0x81}, {0x0C, 0xEF, 0x81}}, {{U'╋', 1}, {U'━', 1}}},
    {"row 0x79 through CP932", {{0x59, 0x2D, 0x81}, {0x59, 0xAD, 0x81}}, {{U'丨', 2}, {U' ', 0}}},
    {"row 0x7C through CP932", {{0x5C, 0x7E, 0x81}, {0x5C, 0xFE, 0x81}}, {{U'＂', 2}, {U' ', 0}}},
    {"NEC row 0x2D through CP932", {{0x0D, 0x21, 0x81}, {0x80, 0, 0x81}}, {{U'①', 1}, {U' ', 1}}},
    {"narrow JIS X0208 character", {{0x06, 0x41, 0x81}, {0x80, 0, 0x81}}, {{U'α', 1}, {U' ', 1}}},
    {"geta mark", {{0x02, 0x2E, 0x81}, {0x02, 0xAE, 0x81}}, {{U'〓', 2}, {U' ', 0}}},
    {"two-byte code without a glyph", {{0x09, 0x21, 0x81}, {0x80, 0, 0x81}}, {{U'〓', 2}, {U' ', 0}}},
    {"left half whose right half was overwritten", {{0x26, 0x7C, 0x81}, {'x', 0, 0x81}},
     {{GLYPH_ORPHAN, 1}, {U'x', 1}}},
    {"right half whose left half was overwritten", {{'x', 0, 0x81}, {0x80, 0, 0x81}, {0x26, 0xFC, 0x81}},
     {{U'x', 1}, {U' ', 1}, {GLYPH_ORPHAN, 1}}},
    {"two left halves", {{0x26, 0x7C, 0x81}, {0x2B, 0x5C, 0x81}, {0x80, 0, 0x81}},
     {{GLYPH_ORPHAN, 1}, {U'本', 2}, {U' ', 0}}},
    {"other one-byte codes", {{0x01, 0, 0x81}, {0x7F, 0, 0x81}, {0xE0, 0, 0x81}}, {{GLYPH_ORPHAN, 1}, {GLYPH_ORPHAN, 1}, {GLYPH_ORPHAN, 1}}},
    {"line row outside the line characters", {{0x0C, 0x21, 0x81}}, {{GLYPH_ORPHAN, 1}}},
    // Left cells alone: characters of one column show whole, two-column ones cannot.
    {"a narrow character alone in its left cell", {{0x06, 0x41, 0x81}, {'x', 0, 0x81}},
     {{U'α', 1}, {U'x', 1}}},
    {"narrow characters side by side", {{0x0D, 0x21, 0x81}, {0x0D, 0x22, 0x81}, {0x01, 0x5F, 0x81}},
     {{U'①', 1}, {U'②', 1}, {U'×', 1}}},
    {"the geta's left cell alone", {{0x02, 0x2E, 0x81}, {'x', 0, 0x81}}, {{GLYPH_ORPHAN, 1}, {U'x', 1}}},
};

class Glyphs : public ::testing::Test {
  protected:
    // Starts from blank planes: code 0 draws as a space, and attribute 0x81 is colour 4 with no
    // flags.
    void SetUp() override {
        // The locale is set before main, so a host without C.UTF-8 is reported here and not as a
        // string of wrong widths.
        ASSERT_TRUE(utf8_locale);
        memset(pc98_text_code, 0, sizeof pc98_text_code);
        memset(pc98_text_attr, 0x81, sizeof pc98_text_attr);
    }
    // Writes rightwards from the given column with no check for the row's end. The odd attribute
    // bytes are left as they were.
    void place(int row, int col, const std::vector<vram_cell> &cells) {
        for (const vram_cell &v : cells) {
            int at = row * PC98_ROW_BYTES + col * 2;
            pc98_text_code[at] = v.b0;
            pc98_text_code[at + 1] = v.b1;
            pc98_text_attr[at] = v.attr;
            ++col;
        }
    }
    // Row by row, so row r, column c is at r * PC98_COLS + c.
    host_cell screen[PC98_COLS * PC98_ROWS];
};

TEST_F(Glyphs, CellsShowAsThePc98FontShowsThem) {
    for (const glyph_case &c : GLYPH_CASES) {
        SCOPED_TRACE(c.what);
        // gtest runs SetUp once for the whole test, not for each case. Without this call a short
        // case would have the tail of a longer one beside it: the three one-byte codes would leave
        // 0x7F in column 1 next to the lone 0x0C 0x21.
        SetUp();
        place(1, 0, c.cells);
        machine_render(screen);
        for (size_t i = 0; i < c.expect.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(uint32_t(screen[PC98_COLS + i].ch), uint32_t(c.expect[i].ch));
            EXPECT_EQ(screen[PC98_COLS + i].width, c.expect[i].width);
        }
    }
}

// The two halves are neighbours in memory but lie on different rows, and must not be joined into
// one character across the row's end.
TEST_F(Glyphs, LeftHalfInTheLastColumnStandsAlone) {
    place(2, 79, {{0x26, 0x7C, 0x81}});
    place(3, 0, {{0x80, 0, 0x81}});
    machine_render(screen);
    EXPECT_EQ(screen[2 * PC98_COLS + 79].ch, GLYPH_ORPHAN);
    EXPECT_EQ(screen[2 * PC98_COLS + 79].width, 1);
    EXPECT_EQ(screen[3 * PC98_COLS].ch, U' ');
}

// The box-drawing table of the console: JIS X0208 row 8 (0x2821 to 0x2840) to row 0x2C.
constexpr uint8_t BOX_TABLE[32] = {
    0x24, 0x26, 0x30, 0x34, 0x3C, 0x38, 0x40, 0x50, 0x48, 0x58, 0x60, 0x25, 0x27, 0x33, 0x37, 0x3F,
    0x3B, 0x47, 0x57, 0x4F, 0x5F, 0x6F, 0x44, 0x53, 0x4C, 0x5B, 0x63, 0x41, 0x54, 0x49, 0x5C, 0x66,
};

TEST(GlyphTables, LineRowShowsTheJisBoxCharactersItStandsFor) {
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        char32_t jis = glyph_jis(0x28, uint8_t(0x21 + i));
        // 0 means no character. Without this check, two lookups that both failed would compare
        // equal.
        ASSERT_NE(jis, 0u);
        EXPECT_EQ(glyph_pc98_line(BOX_TABLE[i]), jis);
    }
}

TEST(GlyphTables, JisAndX0201) {
    EXPECT_EQ(glyph_jis(0x24, 0x22), U'あ');
    EXPECT_EQ(glyph_jis(0x21, 0x21), U'\u3000');
    EXPECT_EQ(glyph_jis(0x79, 0x21), U'\u7E8A'); // CP932 0xED40
    // Row 0x7C is even, so in Shift JIS its cell byte gains 0x7E: 0x71 becomes 0xEF.
    EXPECT_EQ(glyph_jis(0x7C, 0x71), U'\u2170'); // CP932 0xEEEF
    EXPECT_EQ(glyph_jis(0x2D, 0x21), U'①');      // CP932 0x8740, not in EUC-JP
    EXPECT_EQ(glyph_jis(0x29, 0x21), 0u);
    EXPECT_EQ(glyph_jis(0x7F, 0x21), 0u);
    EXPECT_EQ(glyph_jis(0x30, 0x7F), 0u);
    EXPECT_EQ(glyph_x0201(0x5C), U'¥');
    // Here JIS X 0201 differs from ASCII. A cell on the screen follows neither table throughout:
    // 0x5C shows as ¥, yet 0x7E as a tilde.
    EXPECT_EQ(glyph_x0201(0x7E), U'‾');
    EXPECT_EQ(glyph_x0201(0x41), U'A');
    EXPECT_EQ(glyph_x0201(0xA0), 0u);
    EXPECT_EQ(glyph_ascii(0x7E), U'~');
    EXPECT_EQ(glyph_ascii(0x1F), 0u);
}

// curses holds the attributes without the colour, which rendition_of hands back apart as a pair.
struct attr_case {
    uint8_t attr;
    uint8_t colour, flags;
    attr_t curses;
};

// The top three bits are the colour: 0xA5 >> 5 is 5. Bit 1 is blink, bit 2 reverse, bit 3
// underline. Bit 0 works the other way round: when clear, as in 0x80, the cell is secret, which
// has no curses attribute here.
const attr_case ATTR_CASES[] = {
    {0x81, 4, 0, A_NORMAL},
    {0xA5, 5, HOST_REVERSE, A_REVERSE},
    {0x83, 4, HOST_BLINK, A_BLINK},
    {0x89, 4, HOST_UNDERLINE, A_UNDERLINE},
    {0x80, 4, HOST_SECRET, A_NORMAL},
    {0xEF, 7, HOST_BLINK | HOST_REVERSE | HOST_UNDERLINE, A_BLINK | A_REVERSE | A_UNDERLINE},
    {0x21, 1, 0, A_NORMAL},
    {0x41, 2, 0, A_NORMAL},
    {0x01, 0, 0, A_NORMAL},
};

TEST_F(Glyphs, AttributesBecomeRenditions) {
    for (const attr_case &c : ATTR_CASES) {
        SCOPED_TRACE(int(c.attr));
        // A one-byte character and a kanji, since both must take the attribute. The third cell
        // only completes the kanji; the loop below reads columns 0 and 1.
        place(0, 0, {{'A', 0, c.attr}, {0x26, 0x7C, c.attr}, {0x80, 0, c.attr}});
        machine_render(screen);
        for (int col : {0, 1}) {
            EXPECT_EQ(screen[col].colour, c.colour);
            EXPECT_EQ(screen[col].flags, c.flags);
            attr_t a;
            short pair;
            rendition_of(screen[col], &a, &pair);
            EXPECT_EQ(a, c.curses);
        }
    }
}

// Bit 0 is blue, bit 1 red and bit 2 green, whereas curses numbers red 1, green 2 and blue 4, so
// the value cannot be passed through. For example 6, green and red, must come out as yellow.
TEST(Renditions, ColourBitsAreTheCursesColours) {
    const short expect[8] = {COLOR_BLACK, COLOR_BLUE,  COLOR_RED,    COLOR_MAGENTA,
                             COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW, COLOR_WHITE};
    for (uint8_t c = 0; c < 8; ++c) EXPECT_EQ(rendition_colour(c), expect[c]);
    // No attribute byte in ATTR_CASES gives HOST_BOLD, so this cell is built by hand.
    host_cell bold;
    bold.flags = HOST_BOLD;
    attr_t a;
    short pair;
    rendition_of(bold, &a, &pair);
    EXPECT_EQ(a, A_BOLD);
}

} // namespace
