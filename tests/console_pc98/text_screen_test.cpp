// The PC-9801 text screen at the level of its bytes: cell codes, attribute bytes, the
// cursor bytes and the BIOS calls, the status row, row and cell moves, and the transcript
// and save copies.
#include "console/pc98/text_screen.h"
#include "platform/pc98/pc98.h"
#include "term/console.h"
#include "term/console_machine.h"
#include "term/term.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct TextScreen : ::testing::Test {
    void SetUp() override {
        std::memset(pc98_text_code, 0x00, sizeof pc98_text_code);
        std::memset(pc98_text_attr, PC98_BLANK_ATTR, sizeof pc98_text_attr);
        pc98_bios = pc98_bios_record{};
        ASSERT_TRUE(term_init());
        con_set_cursor(0, 1);
    }
    // Bytes (B0, B1) of the cell, and its attribute byte.
    static std::vector<int> cellv(int col, int row) {
        pc98_settle();
        int off = row * 160 + col * 2;
        return {pc98_text_code[off], pc98_text_code[off + 1], pc98_text_attr[off]};
    }
    // Every byte of both planes with a pattern that differs by position.
    static void pattern() {
        pc98_settle();
        for (int i = 0; i < PC98_PLANE_BYTES; ++i) {
            pc98_text_code[i] = uint8_t(i * 7 + 1);
            pc98_text_attr[i] = uint8_t(i * 13 + 3);
        }
    }
    // Both planes, settled.
    static std::vector<uint8_t> planes() {
        pc98_settle();
        std::vector<uint8_t> v(2 * PC98_PLANE_BYTES);
        std::memcpy(v.data(), pc98_text_code, PC98_PLANE_BYTES);
        std::memcpy(v.data() + PC98_PLANE_BYTES, pc98_text_attr, PC98_PLANE_BYTES);
        return v;
    }
    // Offsets at which two plane images differ.
    static std::vector<int> changed(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        std::vector<int> at;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) at.push_back(int(i % PC98_PLANE_BYTES));
        return at;
    }
};

using V = std::vector<int>;

TEST_F(TextScreen, OneCellCodes) {
    struct {
        void (*put)(uint8_t);
        uint8_t byte, b0;
    } table[] = {
        {con_put_ascii, 'A', 'A'},   {con_put_ascii, 0x5C, 0xFC}, // backslash
        {con_put_ascii, 0x00, 0x00}, {con_put_ascii, 0xB1, 0xB1},
        {con_put_x0201, 0x5C, 0x5C}, {con_put_x0201, 0xB1, 0xB1}, // yen, katakana
        {con_put_x0201, 0x7E, 0x7E},
    };
    for (auto &t : table) {
        con_set_cursor(10, 3);
        t.put(t.byte);
        EXPECT_EQ(cellv(10, 3), (V{t.b0, 0x00, 0x81})) << int(t.byte);
        EXPECT_EQ(con_get_col(), 10); // a put leaves the cursor
    }
}

TEST_F(TextScreen, TwoCellCodes) {
    struct {
        uint16_t jis;
        bool x0212;
        V left, right;
    } table[] = {
        {0x2422, false, {0x04, 0x22}, {0x80, 0x00}},
        {0x7425, false, {0x31, 0x5B}, {0x80, 0x00}}, // as 0x515B
        {0x7426, false, {0x3F, 0x66}, {0x80, 0x00}}, // as 0x5F66
        {0x7427, false, {0x54, 0x27}, {0x80, 0x00}},
        {0x2821, false, {0x0C, 0x24}, {0x0C, 0xA4}}, // box drawing
        {0x282C, false, {0x0C, 0x25}, {0x0C, 0xA5}},
        {0x2840, false, {0x0C, 0x66}, {0x0C, 0xE6}},
        {0x3029, true, {0x59, 0x2D}, {0x59, 0xAD}}, // first pair of the table
        {0x6C56, true, {0x5C, 0x6D}, {0x5C, 0xED}}, // last
        {0x5841, true, {0x3B, 0x5B}, {0x3B, 0xDB}}, // the one outside rows 0x79..0x7C
        {0x3E3F, true, {0x5A, 0x26}, {0x5A, 0xA6}}, // an added pair
        {0x335D, true, {0x02, 0x2E}, {0x02, 0xAE}}, // a pair left out: geta
        {0x3028, true, {0x02, 0x2E}, {0x02, 0xAE}}, // below the table
        {0x6C57, true, {0x02, 0x2E}, {0x02, 0xAE}}, // above it
        {0x3021, true, {0x02, 0x2E}, {0x02, 0xAE}},
    };
    for (auto &t : table) {
        SetUp();
        con_set_cursor(10, 3);
        if (t.x0212)
            con_put_x0212(uint8_t(t.jis >> 8), uint8_t(t.jis));
        else
            con_put_x0208(uint8_t(t.jis >> 8), uint8_t(t.jis));
        V left = t.left, right = t.right;
        left.push_back(0x81);
        right.push_back(0x81);
        EXPECT_EQ(cellv(10, 3), left) << std::hex << t.jis;
        EXPECT_EQ(cellv(11, 3), right) << std::hex << t.jis;
        EXPECT_EQ(cellv(12, 3), (V{0, 0, 0x81})) << std::hex << t.jis;
    }
}

// A JIS X0208 character of one column: its left cell as con_put_x0208 writes it, alone.
TEST_F(TextScreen, LeftCellAlone) {
    struct {
        uint16_t jis;
        V left;
    } table[] = {
        {0x2641, {0x06, 0x41}},
        {0x2821, {0x0C, 0x24}}, // box drawing
        {0x2840, {0x0C, 0x66}},
        {0x7426, {0x3F, 0x66}}, // as 0x5F66
        {0x222E, {0x02, 0x2E}},
    };
    for (auto &t : table) {
        SetUp();
        pattern();
        con_set_cursor(10, 3);
        std::vector<uint8_t> before = planes();
        con_put_x0208_left(uint8_t(t.jis >> 8), uint8_t(t.jis));
        V left = t.left;
        left.push_back(0x81);
        EXPECT_EQ(cellv(10, 3), left) << std::hex << t.jis;
        for (int at : changed(before, planes())) // the one cell, nothing after it
            EXPECT_TRUE(at == 3 * 160 + 20 || at == 3 * 160 + 21) << std::hex << t.jis << " " << at;
    }
    // Row 8 outside the table keeps the code and takes the rendition.
    pattern();
    con_set_cursor(10, 3);
    con_set_colour(COLOUR_REVERSE);
    con_set_attr(ATTR_REVERSE);
    std::vector<uint8_t> before = planes();
    con_put_x0208_left(0x28, 0x41);
    EXPECT_EQ(changed(before, planes()), (std::vector<int>{3 * 160 + 20}));
}

TEST_F(TextScreen, BoxRowOutsideTheTableKeepsTheCodes) {
    pattern();
    con_set_cursor(10, 3);
    con_set_colour(COLOUR_REVERSE);
    con_set_attr(ATTR_REVERSE);
    std::vector<uint8_t> before = planes();
    con_put_x0208(0x28, 0x41);
    EXPECT_EQ(changed(before, planes()), (std::vector<int>{3 * 160 + 20, 3 * 160 + 22}));
    EXPECT_EQ(pc98_text_attr[3 * 160 + 20], 0xA5);
    EXPECT_EQ(pc98_text_attr[3 * 160 + 22], 0xA5);
    con_advance2();
    con_put_ascii('x'); // the next character lands after the two cells
    EXPECT_EQ(pc98_text_code[3 * 160 + 24], 'x');
}

TEST_F(TextScreen, AttributeBytes) {
    struct {
        uint8_t flags, colour, byte;
    } table[] = {
        {0, COLOUR_NORMAL, 0x81},
        {ATTR_REVERSE, COLOUR_REVERSE, 0xA5},
        {ATTR_BLINK, COLOUR_NORMAL, 0x83},
        {ATTR_UNDERLINE, COLOUR_NORMAL, 0x89},
        {ATTR_BOLD, COLOUR_NORMAL, 0x81},
        {ATTR_UNDERLINE, COLOUR_REVERSE, 0xA9},
        {ATTR_BLINK | ATTR_REVERSE | ATTR_UNDERLINE, 1, 0x2F},
        {0, 0, 0x01},
        {0, 7, 0xE1},
    };
    for (auto &t : table) {
        con_set_attr(t.flags);
        con_set_colour(t.colour);
        con_set_cursor(0, 2);
        con_put_ascii('a');
        EXPECT_EQ(pc98_text_attr[2 * 160], t.byte) << int(t.flags) << " " << int(t.colour);
    }
}

TEST_F(TextScreen, BlanksNeverTakeTheRendition) {
    pattern();
    con_set_attr(ATTR_REVERSE);
    con_set_colour(COLOUR_REVERSE);
    con_set_region(5, 10);
    con_set_cursor(40, 3);
    con_erase_eol();
    con_set_cursor(78, 4);
    con_insert_chars(1);
    con_set_cursor(0, 6);
    con_delete_char();
    con_erase_below();
    con_scroll_up();
    con_scroll_down();
    con_status_clear();
    for (int c = 40; c < 80; ++c)
        EXPECT_EQ(cellv(c, 3), (V{0, 0, 0x81})) << c;
    EXPECT_EQ(cellv(78, 4), (V{0, 0, 0x81}));
    EXPECT_EQ(cellv(79, 6), (V{0, 0, 0x81}));
    for (int row : {0, 5, 10})
        for (int i = 0; i < 160; ++i) {
            ASSERT_EQ(pc98_text_code[row * 160 + i], 0) << row << " " << i;
            ASSERT_EQ(pc98_text_attr[row * 160 + i], 0x81) << row << " " << i;
        }
}

TEST_F(TextScreen, CursorLivesInTheDosWorkArea) {
    con_set_cursor(17, 9);
    EXPECT_EQ(pc98_cursor_col, 17);
    EXPECT_EQ(pc98_cursor_row, 9);
    EXPECT_EQ(con_advance1(), 17); // the old column
    EXPECT_EQ(con_advance2(), 20); // the new column
    EXPECT_EQ(pc98_cursor_col, 20);
    con_put_ascii('q');
    EXPECT_EQ(cellv(20, 9)[0], 'q'); // the cell addresses moved with the column

    pc98_cursor_col = 5; // DOS left the cursor here
    pc98_cursor_row = 7;
    ASSERT_TRUE(term_init());
    EXPECT_EQ(con_get_col(), 5);
    EXPECT_EQ(con_get_line(), 7);
    con_put_ascii('d');
    EXPECT_EQ(cellv(5, 7)[0], 'd');
}

TEST_F(TextScreen, VisibleCursorMovesOnlyWhenTheCursorDid) {
    uint32_t moves = pc98_bios.cursor_moves;
    con_sync_cursor(); // term_init forgot where it was: the first sync moves it
    EXPECT_EQ(pc98_bios.cursor_moves, moves + 1);
    EXPECT_EQ(pc98_bios.cursor_dx, 1 * 160 + 0);
    con_set_cursor(33, 12);
    con_set_cursor(33, 12);
    con_sync_cursor();
    con_sync_cursor();
    EXPECT_EQ(pc98_bios.cursor_moves, moves + 2);
    EXPECT_EQ(pc98_bios.cursor_dx, 12 * 160 + 33 * 2);
    con_hide_cursor();
    EXPECT_FALSE(pc98_bios.cursor_visible);
    con_show_cursor();
    EXPECT_TRUE(pc98_bios.cursor_visible);
    con_bell();
    EXPECT_EQ(pc98_bios.bells, 1u);
}

TEST_F(TextScreen, StatusRow) {
    pattern();
    con_status_clear();
    EXPECT_EQ(cellv(0, 0), (V{0, 0, 0x81}));
    EXPECT_EQ(cellv(79, 0), (V{0, 0, 0x81}));
    EXPECT_EQ(pc98_text_code[160], uint8_t(160 * 7 + 1)); // row 1 untouched
    con_status_put_text(0, "j1");
    EXPECT_EQ(cellv(40, 0), (V{'j', 0, 0xA5})); // byte offset 80
    EXPECT_EQ(cellv(41, 0), (V{'1', 0, 0xA5}));
    EXPECT_EQ(cellv(42, 0), (V{0, 0, 0x81}));
    con_status_put_char(1, 'e');
    EXPECT_EQ(cellv(41, 0), (V{'e', 0, 0xA5}));
    con_status_put_char(3, 'x'); // the attribute stays as it is
    EXPECT_EQ(cellv(43, 0), (V{'x', 0, 0x81}));
    con_status_put_text(38, "abc"); // callers keep within 39; the row ends the text anyway
    EXPECT_EQ(cellv(79, 0), (V{'b', 0, 0xA5}));
    EXPECT_EQ(pc98_text_code[160], uint8_t(160 * 7 + 1));
}

TEST_F(TextScreen, CellMovesInTheCursorRow) {
    pattern();
    std::vector<uint8_t> before = planes();
    con_set_cursor(10, 4);
    con_insert_chars(3);
    for (int c = 13; c < 80; ++c)
        for (int b = 0; b < 2; ++b) {
            ASSERT_EQ(pc98_text_code[4 * 160 + c * 2 + b], before[4 * 160 + (c - 3) * 2 + b]);
            ASSERT_EQ(pc98_text_attr[4 * 160 + c * 2 + b],
                      before[PC98_PLANE_BYTES + 4 * 160 + (c - 3) * 2 + b]);
        }
    for (int c = 10; c < 13; ++c)
        EXPECT_EQ(cellv(c, 4), (V{0, 0, 0x81}));
    EXPECT_EQ(con_get_col(), 10);

    pattern();
    con_delete_char();
    for (int c = 10; c < 79; ++c)
        ASSERT_EQ(pc98_text_code[4 * 160 + c * 2], before[4 * 160 + (c + 1) * 2]) << c;
    EXPECT_EQ(cellv(79, 4), (V{0, 0, 0x81}));
    EXPECT_EQ(cellv(9, 4)[0], before[4 * 160 + 18]);
}

// Whatever the count and wherever the cursor, cell operations stay inside the cursor row.
TEST_F(TextScreen, CellOperationsStayInTheRow) {
    for (int col : {0, 1, 40, 78, 79})
        for (int n : {1, 2, 79, 80, 81, 1000, 65535}) {
            pattern();
            std::vector<uint8_t> before = planes();
            con_set_cursor(uint16_t(col), 24);
            con_insert_chars(uint16_t(n));
            con_delete_char();
            con_erase_eol();
            for (int off : changed(before, planes()))
                ASSERT_TRUE(off >= 24 * 160 + col * 2 && off < 25 * 160) << col << " " << n;
        }
}

TEST_F(TextScreen, RowMovesAndBlankRows) {
    pattern();
    std::vector<uint8_t> before = planes();
    con_rows_up(5, 10);
    pc98_settle();
    EXPECT_EQ(0, std::memcmp(pc98_text_code + 5 * 160, before.data() + 6 * 160, 5 * 160));
    EXPECT_EQ(0, std::memcmp(pc98_text_attr + 5 * 160, before.data() + PC98_PLANE_BYTES + 6 * 160,
                             5 * 160));
    for (int i = 0; i < 160; ++i) {
        ASSERT_EQ(pc98_text_code[10 * 160 + i], 0);
        ASSERT_EQ(pc98_text_attr[10 * 160 + i], 0x81);
    }
    for (int off : changed(before, planes()))
        ASSERT_TRUE(off >= 5 * 160 && off < 11 * 160);

    pattern();
    con_rows_down(5, 10);
    pc98_settle();
    EXPECT_EQ(0, std::memcmp(pc98_text_code + 6 * 160, before.data() + 5 * 160, 5 * 160));
    EXPECT_EQ(0, std::memcmp(pc98_text_attr + 6 * 160, before.data() + PC98_PLANE_BYTES + 5 * 160,
                             5 * 160));
    EXPECT_EQ(cellv(0, 5), (V{0, 0, 0x81}));
    for (int off : changed(before, planes()))
        ASSERT_TRUE(off >= 5 * 160 && off < 11 * 160);
}

// Settling walks every cycle of the row order: each screen row gets the plane row that
// showed there, and the order becomes the identity.
TEST_F(TextScreen, RowOrderSettles) {
    auto rotate = [](int k) {
        std::vector<int> v;
        for (int r = 0; r < PC98_ROWS; ++r)
            v.push_back(r == 0 ? 0 : 1 + (r - 1 + k) % 24);
        return v;
    };
    std::vector<int> swap(25), reverse(25), cycles(25);
    for (int r = 0; r < PC98_ROWS; ++r) {
        swap[r] = r == 3 ? 9 : r == 9 ? 3 : r;
        reverse[r] = 24 - r;
        cycles[r] = r < 6 ? (r + 1) % 6 : r < 14 ? 6 + (r - 6 + 3) % 8 : r;
    }
    for (const std::vector<int> &order : {rotate(0), rotate(1), rotate(23), rotate(8), swap,
                                          reverse, cycles}) {
        pattern();
        std::vector<uint8_t> rows = planes();
        for (int r = 0; r < PC98_ROWS; ++r)
            pc98_row_of[r] = uint8_t(order[r]);
        pc98_settle();
        for (int r = 0; r < PC98_ROWS; ++r) {
            ASSERT_EQ(pc98_row_of[r], r);
            ASSERT_EQ(0, std::memcmp(pc98_text_code + r * 160, rows.data() + order[r] * 160, 160))
                << "row " << r;
            ASSERT_EQ(0, std::memcmp(pc98_text_attr + r * 160,
                                     rows.data() + PC98_PLANE_BYTES + order[r] * 160, 160))
                << "row " << r;
        }
    }
}

// Insert and delete line with the cursor below the region move nothing at all; on and
// above the region's bottom they write only rows from the cursor row to the bottom.
TEST_F(TextScreen, LineOperationsStayInTheirRows) {
    for (int row = 1; row <= 24; ++row)
        for (bool insert : {false, true}) {
            pattern();
            std::vector<uint8_t> before = planes();
            con_set_region(5, 10);
            con_set_cursor(3, uint16_t(row));
            if (insert)
                con_insert_line();
            else
                con_delete_line();
            std::vector<int> at = changed(before, planes());
            if (row > 10) {
                EXPECT_TRUE(at.empty()) << row;
            }
            for (int off : at)
                ASSERT_TRUE(off >= row * 160 && off < 11 * 160) << row;
        }
}

TEST_F(TextScreen, TranscriptSlotsKeepTheRawRows) {
    pattern();
    std::vector<uint8_t> before = planes();
    con_ring_store(119, 7);
    con_ring_store(0, 24);
    std::memset(pc98_text_code, 0x55, sizeof pc98_text_code);
    std::memset(pc98_text_attr, 0x55, sizeof pc98_text_attr);
    con_ring_load(119, 3);
    con_ring_load(0, 4);
    EXPECT_EQ(0, std::memcmp(pc98_text_code + 3 * 160, before.data() + 7 * 160, 160));
    EXPECT_EQ(0, std::memcmp(pc98_text_attr + 3 * 160, before.data() + PC98_PLANE_BYTES + 7 * 160,
                             160)); // odd attribute bytes too
    EXPECT_EQ(0, std::memcmp(pc98_text_code + 4 * 160, before.data() + 24 * 160, 160));
    EXPECT_EQ(0, std::memcmp(pc98_ring_code + 119 * 160, before.data() + 7 * 160, 160));
    EXPECT_EQ(pc98_text_code[5 * 160], 0x55);
}

TEST_F(TextScreen, SaveLevelKeepsAllRowsAndTheCursor) {
    pattern();
    std::vector<uint8_t> before = planes();
    con_set_cursor(12, 0); // DOS may leave the cursor on any row
    con_set_region(3, 7);
    con_push_screen(0);
    std::memset(pc98_text_code, 0x55, sizeof pc98_text_code);
    for (int i = 0; i < PC98_PLANE_BYTES; i += 2)
        pc98_text_attr[i] = 0x55;
    con_set_cursor(1, 1);
    con_set_region(1, 24);
    con_pop_screen(0);
    EXPECT_EQ(planes(), before); // the attribute copy keeps the even bytes, the odd stay
    EXPECT_EQ(con_get_col(), 12);
    EXPECT_EQ(con_get_line(), 0);
    EXPECT_EQ(scroll_top, 3);
    EXPECT_EQ(scroll_bottom, 7);
    EXPECT_EQ(pc98_bios.cursor_dx, 12 * 2);
}

} // namespace
