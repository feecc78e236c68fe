// The FM-R console on its VRAM: geometry from the console BIOS, cells and attribute bytes in
// the cell plane, kanji codes in the kanji plane, blank cells, the status row, the visible
// cursor, the save levels and the transcript rows.
#include "console/fmr/fmr_console.h"
#include "platform/far/far.h"
#include "platform/fmr/fmr.h"
#include "platform/machine/machine.h"
#include "term/console.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct cell {
    uint8_t ch, attr;
    bool operator==(const cell &) const = default;
};
std::ostream &operator<<(std::ostream &o, cell c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "(%02X,%02X)", c.ch, c.attr);
    return o << buf;
}

// The cell the screen shows at (col, row), through the row register.
cell at(int col, int row) {
    uint32_t off = fmr_row_offset(row) + col * 2u;
    return {fmr_cell_plane[off], fmr_cell_plane[off + 1]};
}
uint16_t kanji_at(int col, int row) {
    uint32_t off = fmr_row_offset(row) + col * 2u;
    return uint16_t(fmr_kanji_plane[off] << 8 | fmr_kanji_plane[off + 1]);
}
const cell BLANK{0x20, 0x07};

// A machine of the given screen and a terminal started on it.
void start(int cols, int rows) {
    far_set_limit(0xFFFFFFFF);
    fmr_power_on(cols, rows);
    ASSERT_TRUE(term_init());
}

// A row of ASCII text at the cursor, in the current rendition.
void put_text(const char *s) {
    for (; *s; ++s) {
        con_put_ascii(uint8_t(*s));
        con_advance1();
    }
}

class FmrConsole : public ::testing::Test {
protected:
    void SetUp() override { start(80, 25); }
};

TEST(FmrConsoleGeometry, TakesTheBiosScreenWithTheStatusRowLast) {
    struct {
        int cols, rows;
        uint16_t want_cols, want_lines;
    } cases[] = {{80, 25, 80, 24}, {80, 40, 80, 39}, {64, 20, 64, 19}, {100, 30, 80, 29}};
    for (auto c : cases) {
        start(c.cols, c.rows);
        EXPECT_EQ(term_cols, c.want_cols);
        EXPECT_EQ(term_lines, c.want_lines);
        EXPECT_EQ(term_first_line, 0);
        EXPECT_EQ(scroll_top, 0);
        EXPECT_EQ(scroll_bottom, c.want_lines - 1);
        EXPECT_EQ(fmr_bios.ah09, 1u);
        EXPECT_EQ(fmr_bios.ah09_al, 0x61);
        con_home();
        EXPECT_EQ(con_get_line(), 0);
    }
}

TEST(FmrConsoleGeometry, StartsAtTheBiosCursor) {
    far_set_limit(0xFFFFFFFF);
    fmr_power_on(80, 25);
    fmr_int91_cursor_at(0x050A); // row 4, column 9
    ASSERT_TRUE(term_init());
    EXPECT_EQ(con_get_col(), 9);
    EXPECT_EQ(con_get_line(), 4);
}

TEST(FmrConsoleGeometry, FailsWhenTheTranscriptCannotBeHad) {
    fmr_power_on(64, 25); // a new row width: the ring must be allocated anew
    far_set_limit(1000);
    EXPECT_FALSE(con_init());
    far_set_limit(0xFFFFFFFF);
    EXPECT_TRUE(con_init());
}

// --- cells and the kanji plane ---

TEST_F(FmrConsole, CellsAsThePutOperationsStoreThem) {
    struct {
        const char *name;
        void (*put)();
        cell left, right;
        uint16_t kanji;
    } cases[] = {
        {"ASCII", [] { con_put_ascii('A'); }, {'A', 0x05}, {'y', 0x07}, 0},
        {"ASCII backslash", [] { con_put_ascii(0x5C); }, {0x5C, 0x05}, {'y', 0x07}, 0},
        {"X0201 Roman yen", [] { con_put_x0201(0x5C); }, {0x5C, 0x05}, {'y', 0x07}, 0},
        {"X0201 katakana", [] { con_put_x0201(0xB1); }, {0xB1, 0x05}, {'y', 0x07}, 0},
        {"X0208", [] { con_put_x0208(0x30, 0x21); }, {'x', 0x45}, {'y', 0x05}, 0x3021},
        {"X0208 row 8", [] { con_put_x0208(0x28, 0x21); }, {'x', 0x45}, {'y', 0x05}, 0x2821},
        {"X0208 0x7425", [] { con_put_x0208(0x74, 0x25); }, {'x', 0x45}, {'y', 0x05}, 0x515B},
        {"X0208 0x7426", [] { con_put_x0208(0x74, 0x26); }, {'x', 0x45}, {'y', 0x05}, 0x5F66},
        {"X0208 0x7427", [] { con_put_x0208(0x74, 0x27); }, {'x', 0x45}, {'y', 0x05}, 0x7427},
        {"X0212", [] { con_put_x0212(0x30, 0x29); }, {'x', 0x45}, {'y', 0x05}, 0x222E},
        {"X0212 outside", [] { con_put_x0212(0x6C, 0x57); }, {'x', 0x45}, {'y', 0x05}, 0x222E},
    };
    for (auto &c : cases) {
        // Old cells 'x' 'y' show which character bytes a put leaves alone.
        uint32_t off = fmr_offset(10, 3);
        fmr_cell_plane[off] = 'x';
        fmr_cell_plane[off + 2] = 'y';
        fmr_kanji_plane[off] = fmr_kanji_plane[off + 1] = 0;
        con_set_cursor(10, 3);
        c.put();
        EXPECT_EQ(at(10, 3), c.left) << c.name;
        EXPECT_EQ(at(11, 3), c.right) << c.name;
        EXPECT_EQ(kanji_at(10, 3), c.kanji) << c.name;
        EXPECT_EQ(kanji_at(11, 3), 0) << c.name;
    }
}

// A character of one column: its left cell alone, marked in the kanji plane; the cell after
// it keeps what it had.
TEST_F(FmrConsole, LeftCellAloneIsMarkedInTheKanjiPlane) {
    struct {
        uint16_t jis, kanji;
    } cases[] = {{0x2641, 0xA641}, {0x2821, 0xA821}, {0x7426, 0xDF66}};
    for (auto &c : cases) {
        uint32_t off = fmr_offset(10, 3);
        fmr_cell_plane[off] = 'x';
        fmr_cell_plane[off + 2] = 'y';
        fmr_cell_plane[off + 3] = 0x33;
        fmr_kanji_plane[off + 2] = fmr_kanji_plane[off + 3] = 0x44;
        con_set_cursor(10, 3);
        con_put_x0208_left(uint8_t(c.jis >> 8), uint8_t(c.jis));
        EXPECT_EQ(at(10, 3), (cell{'x', 0x45})) << std::hex << c.jis;
        EXPECT_EQ(kanji_at(10, 3), c.kanji) << std::hex << c.jis;
        EXPECT_EQ(at(11, 3), (cell{'y', 0x33})) << std::hex << c.jis;
        EXPECT_EQ(kanji_at(11, 3), 0x4444) << std::hex << c.jis;
    }
}

TEST_F(FmrConsole, ConsecutivePutsFollowTheCursorCell) {
    con_set_cursor(0, 2);
    con_put_x0208(0x30, 0x21);
    con_advance2();
    con_put_ascii('a');
    EXPECT_EQ(con_advance1(), 2);
    con_put_x0212(0x30, 0x29);
    EXPECT_EQ(con_advance2(), 5);
    EXPECT_EQ(at(2, 2), (cell{'a', 0x05}));
    EXPECT_EQ(at(3, 2).attr, 0x45);
    EXPECT_EQ(kanji_at(3, 2), 0x222E);
    EXPECT_EQ(con_get_col(), 5);
}

TEST_F(FmrConsole, AttributeBytesCombineColourOneAndFlagsByOr) {
    struct {
        const char *name;
        uint8_t flags, colour, want;
    } cases[] = {
        {"normal", 0, COLOUR_NORMAL, 0x05},
        {"SGR 7", ATTR_REVERSE, COLOUR_REVERSE, 0x0D},
        {"SGR 1", ATTR_BOLD, COLOUR_NORMAL, 0x25},
        {"SGR 5", ATTR_BLINK, COLOUR_NORMAL, 0x15},
        {"SGR 4: no bit", ATTR_UNDERLINE, COLOUR_NORMAL, 0x05},
        {"all", ATTR_BOLD | ATTR_BLINK | ATTR_REVERSE | ATTR_UNDERLINE, COLOUR_REVERSE, 0x3D},
    };
    for (auto &c : cases) {
        con_set_attr(c.flags);
        con_set_colour(c.colour);
        con_set_cursor(0, 0);
        con_put_ascii('a');
        EXPECT_EQ(at(0, 0).attr, c.want) << c.name;
        con_put_x0208(0x30, 0x21);
        EXPECT_EQ(at(0, 0).attr, c.want | 0x40) << c.name;
        EXPECT_EQ(at(1, 0).attr, c.want) << c.name;
    }
}

// A colour that the host chose goes without the 0x01, so that all eight colours show; the
// console's own colours take it again.
TEST_F(FmrConsole, HostColoursShowAllEight) {
    struct {
        const char *name;
        uint8_t flags, colour;
        bool host;
        uint8_t want;
    } cases[] = {
        {"black", 0, 0, true, 0x00},       {"blue", 0, 1, true, 0x01},
        {"red", 0, 2, true, 0x02},         {"green", 0, 4, true, 0x04},
        {"yellow, bold", ATTR_BOLD, 6, true, 0x26},
        {"white, reverse", ATTR_REVERSE, 7, true, 0x0F},
        {"the normal colour again", 0, COLOUR_NORMAL, false, 0x05},
        {"red as the console's colour", 0, 2, false, 0x03},
    };
    for (auto &c : cases) {
        if (c.host) {
            con_set_host_rendition(c.flags, c.colour);
        } else {
            con_set_attr(c.flags);
            con_set_colour(c.colour);
        }
        con_set_cursor(0, 0);
        con_put_ascii('a');
        EXPECT_EQ(at(0, 0).attr, c.want) << c.name;
    }
    con_set_attr(0);
    con_set_colour(COLOUR_NORMAL);
}

// --- blank cells ---

TEST_F(FmrConsole, EveryBlankIsSpaceOnSevenWhateverTheRendition) {
    con_set_attr(ATTR_REVERSE);
    con_set_colour(COLOUR_REVERSE);
    for (uint16_t row = 0; row < 24; ++row) {
        con_set_cursor(0, row);
        for (int i = 0; i < 40; ++i) {
            con_put_x0208(0x30, 0x21);
            con_advance2();
        }
    }
    con_set_cursor(0, 23);
    con_line_feed(); // scrolls: row 23 becomes blank
    EXPECT_EQ(at(0, 22).attr, 0x4D);
    con_set_cursor(70, 0);
    con_erase_eol();
    con_set_cursor(5, 1);
    con_insert_chars(3);
    con_set_cursor(79, 2);
    con_delete_char();
    con_set_cursor(0, 20);
    con_erase_below();
    struct {
        int col, row, n;
    } blanks[] = {{70, 0, 10}, {5, 1, 3}, {79, 2, 1}, {0, 21, 80}, {0, 22, 80}, {0, 23, 80}};
    for (auto b : blanks)
        for (int i = 0; i < b.n; ++i)
            EXPECT_EQ(at(b.col + i, b.row), BLANK) << "col " << b.col + i << " row " << b.row;
    // The kanji plane keeps its codes under the blanks; without 0x40 they do not show.
    EXPECT_EQ(kanji_at(70, 0), 0x3021);
    EXPECT_EQ(at(69, 0).attr, 0x0D);
    EXPECT_EQ(at(0, 20).attr, 0x4D); // the cursor row itself is not erased
}

TEST_F(FmrConsole, CellMovesCarryBothPlanesAndStayInTheRow) {
    con_set_cursor(0, 4);
    con_put_x0208(0x30, 0x21);
    con_set_cursor(76, 4);
    put_text("wxyz");
    con_set_cursor(0, 4);
    con_insert_chars(2);
    EXPECT_EQ(at(2, 4).attr, 0x45);
    EXPECT_EQ(kanji_at(2, 4), 0x3021);
    EXPECT_EQ(at(79, 4), (cell{'x', 0x05})); // w x pushed on, y z lost
    EXPECT_EQ(at(0, 5), BLANK);
    con_delete_char();
    con_delete_char();
    EXPECT_EQ(at(0, 4).attr, 0x45);
    EXPECT_EQ(kanji_at(0, 4), 0x3021);
    EXPECT_EQ(at(78, 4), BLANK);
    EXPECT_EQ(at(79, 4), BLANK);
    // A count beyond the row blanks to its end and writes nothing past it.
    con_set_cursor(78, 4);
    put_text("ab");
    con_set_cursor(78, 4);
    con_insert_chars(500);
    EXPECT_EQ(at(78, 4), BLANK);
    EXPECT_EQ(at(79, 4), BLANK);
    EXPECT_EQ(at(0, 5), BLANK);
}

TEST_F(FmrConsole, RowMovesCarryTheKanjiPlane) {
    con_set_region(5, 10);
    con_set_cursor(0, 8);
    con_put_x0208(0x46, 0x7C);
    con_set_cursor(0, 5);
    con_insert_line(); // row 8 goes to row 9
    EXPECT_EQ(at(0, 9).attr, 0x45);
    EXPECT_EQ(kanji_at(0, 9), 0x467C);
    EXPECT_EQ(at(0, 8), BLANK);
    con_delete_line(); // back to row 8
    EXPECT_EQ(kanji_at(0, 8), 0x467C);
    EXPECT_EQ(at(0, 8).attr, 0x45);
    EXPECT_EQ(at(0, 10), BLANK);
}

// Row moves on a tall screen against a model of the rows: each row is labelled by its
// first cell and the kanji plane, and every move keeps what each screen row shows, in the
// display (machine_render reads the snapshot's way), at rest after the screen is handed on
// (a save level) and at the cursor, whose next character lands in the cursor row.
TEST(FmrConsoleRows, MovesOnATallScreenShowTheRowsInTheirNewOrder) {
    enum op { UP, DOWN, INSERT, DELETE };
    struct {
        const char *name;
        uint16_t top, bottom, cursor_row;
        op o;
        int times;
    } cases[] = {
        {"whole area up", 0, 253, 253, UP, 200},     {"whole area down", 0, 253, 0, DOWN, 7},
        {"region up", 3, 200, 200, UP, 250},         {"region down", 10, 20, 10, DOWN, 13},
        {"insert in region", 5, 100, 50, INSERT, 9}, {"delete in region", 5, 100, 60, DELETE, 70},
    };
    for (const auto &c : cases) {
        start(80, 255);
        ASSERT_EQ(term_lines, 254);
        std::vector<int> model(255); // the label each screen row shows, -1 for blank
        for (uint16_t r = 0; r < 254; ++r) {
            con_set_cursor(0, r);
            con_put_ascii(uint8_t(0x21 + r % 90));
            con_advance1();
            con_put_x0208(uint8_t(0x30 + r / 90), uint8_t(0x21 + r % 90));
            model[r] = r;
        }
        model[254] = -1;
        con_set_region(c.top, c.bottom);
        for (int i = 0; i < c.times; ++i) {
            con_set_cursor(0, c.cursor_row);
            uint16_t from = c.o == UP ? c.top : c.cursor_row;
            switch (c.o) {
            case UP: con_scroll_up(); break;
            case DOWN: con_scroll_down(); break;
            case INSERT: con_insert_line(); break;
            case DELETE: con_delete_line(); break;
            }
            if (c.o == UP || c.o == DELETE) {
                model.erase(model.begin() + from);
                model.insert(model.begin() + c.bottom, -1);
            } else {
                uint16_t at_row = c.o == DOWN ? c.top : c.cursor_row;
                model.erase(model.begin() + c.bottom);
                model.insert(model.begin() + at_row, -1);
            }
        }
        put_text("!"); // at the cursor, which follows its row wherever the row lies now
        auto check = [&](const char *when) {
            for (int r = 0; r < 254; ++r) {
                int want = model[r];
                cell first = at(0, r);
                if (r == c.cursor_row) {
                    ASSERT_EQ(first.ch, '!') << c.name << ", " << when;
                    first = want < 0 ? BLANK : cell{uint8_t(0x21 + want % 90), first.attr};
                }
                if (want < 0) {
                    ASSERT_EQ(first, BLANK) << c.name << ", " << when << ", row " << r;
                    continue;
                }
                ASSERT_EQ(first.ch, 0x21 + want % 90) << c.name << ", " << when << ", row " << r;
                ASSERT_EQ(kanji_at(1, r), (0x30 + want / 90) << 8 | (0x21 + want % 90))
                    << c.name << ", " << when << ", row " << r;
            }
        };
        check("as shown");
        std::vector<uint8_t> cells(size_t(80) * 255 * 2), kanji(cells.size());
        int col, row;
        machine_snapshot(cells.data(), kanji.data(), &col, &row);
        term_push_state(); // hands the screen on: the planes hold it in order
        for (int r = 0; r < 255; ++r)
            ASSERT_EQ(fmr_row_of[r], r) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(fmr_cell_plane, fmr_cell_plane + cells.size()), cells)
            << c.name;
        EXPECT_EQ(std::vector<uint8_t>(fmr_kanji_plane, fmr_kanji_plane + kanji.size()), kanji)
            << c.name;
        check("at rest");
        term_pop_state();
        check("after the pop");
    }
}

// --- the status row ---

TEST_F(FmrConsole, StatusRowIsTheLastRowWithItsFieldFromColumnForty) {
    con_set_cursor(0, 24);
    put_text("status row text that runs past column forty.................");
    con_status_clear();
    for (int col = 0; col < 80; ++col) EXPECT_EQ(at(col, 24), BLANK) << col;
    con_status_put_text(0, "[j]");
    EXPECT_EQ(at(40, 24), (cell{'[', 0x05}));
    EXPECT_EQ(at(42, 24), (cell{']', 0x05}));
    EXPECT_EQ(at(39, 24), BLANK);
    con_status_put_char(1, 'e');
    con_status_put_char(5, 0xDB);
    EXPECT_EQ(at(41, 24), (cell{'e', 0x05}));
    EXPECT_EQ(at(45, 24), (cell{0xDB, 0x07})); // the attribute stays
    EXPECT_EQ(at(0, 23), (cell{0x20, 0x07}));
}

TEST(FmrConsoleStatus, OnANarrowScreenTheFieldIsTheRowsLastFortyColumns) {
    start(60, 20);
    con_status_clear();
    con_status_put_text(0, "0123456789012345678901234567890123456789");
    EXPECT_EQ(at(20, 19), (cell{'0', 0x05}));
    EXPECT_EQ(at(59, 19), (cell{'9', 0x05}));
    EXPECT_EQ(at(19, 19), BLANK);
    start(40, 10);
    con_status_put_text(39, "x");
    EXPECT_EQ(at(39, 9), (cell{'x', 0x05}));
}

// --- the visible cursor and the bell ---

TEST_F(FmrConsole, VisibleCursorMovesOnceForOneCursorMove) {
    uint32_t before = fmr_bios.cursor_moves;
    con_set_cursor(9, 4);
    con_sync_cursor();
    con_set_cursor(9, 4);
    con_sync_cursor();
    EXPECT_EQ(fmr_bios.cursor_moves, before + 1);
    EXPECT_EQ(fmr_bios.cursor_dx, 0x050A);
    con_hide_cursor();
    EXPECT_FALSE(fmr_bios.cursor_visible);
    con_show_cursor();
    EXPECT_TRUE(fmr_bios.cursor_visible);
}

TEST_F(FmrConsole, BellSoundsAndStopsTheBuzzer) {
    con_bell();
    EXPECT_EQ(fmr_bios.buzzer_on, 1u);
    EXPECT_EQ(fmr_bios.buzzer_off, 1u);
}

// --- saving ---

TEST(FmrConsoleSave, PopPutsBackEveryCellOfATallScreen) {
    start(80, 40);
    con_set_cursor(0, 35);
    con_put_x0208(0x30, 0x21);
    con_set_cursor(2, 39);
    put_text("status");
    std::vector<uint8_t> cells(fmr_cell_plane, fmr_cell_plane + 80 * 40 * 2);
    std::vector<uint8_t> kanji(fmr_kanji_plane, fmr_kanji_plane + 80 * 40 * 2);
    con_set_region(3, 30);
    con_set_cursor(7, 33);
    term_push_state();
    con_set_region(0, 38);
    con_status_clear();
    con_clear_area();
    con_set_cursor(0, 35);
    con_put_x0208(0x46, 0x7C);
    con_home();
    uint32_t sets = fmr_bios.set_screen;
    term_pop_state();
    EXPECT_EQ(fmr_bios.set_screen, sets + 1);
    EXPECT_EQ(fmr_bios.set_screen_dx, 0x2850);
    EXPECT_EQ(std::vector<uint8_t>(fmr_cell_plane, fmr_cell_plane + 80 * 40 * 2), cells);
    EXPECT_EQ(std::vector<uint8_t>(fmr_kanji_plane, fmr_kanji_plane + 80 * 40 * 2), kanji);
    EXPECT_EQ(con_get_col(), 7);
    EXPECT_EQ(con_get_line(), 33);
    EXPECT_EQ(scroll_top, 3);
    EXPECT_EQ(scroll_bottom, 30);
    EXPECT_EQ(fmr_bios.cursor_dx, 0x2208);
}

TEST(FmrConsoleSave, PopMovesTheVisibleCursorEvenToTheSamePlace) {
    start(80, 25);
    con_set_cursor(3, 3);
    con_sync_cursor();
    term_push_state();
    uint32_t before = fmr_bios.cursor_moves;
    term_pop_state();
    EXPECT_EQ(fmr_bios.cursor_moves, before + 1);
}

TEST(FmrConsoleSave, APushWithoutMemoryKeepsTheStackBalanced) {
    start(80, 25);
    con_set_cursor(1, 1);
    term_push_state(); // level 0, saved
    far_set_limit(0);
    con_set_cursor(2, 2);
    term_push_state(); // level 1, no copies
    far_set_limit(0xFFFFFFFF);
    con_set_cursor(5, 5);
    put_text("kept");
    term_pop_state(); // level 1: cursor back, cells as they are
    EXPECT_EQ(con_get_col(), 2);
    EXPECT_EQ(at(5, 5), (cell{'k', 0x05}));
    term_pop_state(); // level 0: cells back
    EXPECT_EQ(con_get_col(), 1);
    EXPECT_EQ(at(5, 5), BLANK);
}

// --- the transcript ---

TEST_F(FmrConsole, TranscriptRowsKeepKanjiAndAttributes) {
    con_set_cursor(0, 0);
    con_put_x0208(0x46, 0x7C);
    con_set_cursor(0, 23);
    for (int i = 0; i < 24; ++i) con_line_feed(); // row 0 scrolls off first
    EXPECT_EQ(at(0, 0), BLANK);
    con_view_enter();
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(con_view_back());
    EXPECT_EQ(at(0, 0).attr, 0x45);
    EXPECT_EQ(kanji_at(0, 0), 0x467C);
    EXPECT_FALSE(con_view_back());
    con_view_leave();
    EXPECT_EQ(at(0, 0), BLANK);
}

// What the screen holds after each case, fed byte by byte (way 0) and as one block (way 1)
// to a fresh screen of cols columns in coding: both planes, the cursor's column and line.
std::vector<std::vector<uint8_t>> after_each_case(const std::vector<std::string> &cases,
                                                   int way, int cols, uint8_t coding) {
    start(cols, 25);
    term_set_coding(coding);
    size_t plane = size_t(term_cols) * 2 * (term_lines + 1);
    std::vector<std::vector<uint8_t>> after;
    for (const std::string &c : cases) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(c.data());
        if (way == 0)
            for (size_t i = 0; i < c.size(); ++i)
                term_show_byte(p[i]);
        else
            term_show_block(p, c.size());
        std::vector<uint8_t> s(fmr_cell_plane, fmr_cell_plane + plane);
        s.insert(s.end(), fmr_kanji_plane, fmr_kanji_plane + plane);
        s.push_back(uint8_t(con_get_col()));
        s.push_back(uint8_t(con_get_line()));
        after.push_back(s);
    }
    return after;
}

// The first case after which the block leaves another screen than the bytes, or "".
std::string first_difference(const std::vector<std::string> &cases, int cols, uint8_t coding) {
    auto bytes = after_each_case(cases, 0, cols, coding);
    auto block = after_each_case(cases, 1, cols, coding);
    for (size_t i = 0; i < cases.size(); ++i)
        if (bytes[i] != block[i]) return testing::PrintToString(cases[i]);
    return "";
}

} // namespace

// The runs that a received block takes at once must place what the same bytes one by one
// place, on a screen of another width too: in every rendition, and around the blanking of
// erases, inserts, deletes and scrolls.
TEST(FmrConsoleRuns, ABlockPlacesWhatItsBytesPlace) {
    const std::string stream = std::string(100, 'a') + "\x1b[3;70Hxyz\\~" +
                               "\x1b$B" + std::string(90, '0') + "\x21\x21\x74\x26\x28\x21" +
                               "\x1b(B\x1b[5C" + std::string(30, 'b') + "\r\n" +
                               "\x1b[7mrev\x1b[K\x1b[1;31mred\x1b[2Cx\x1b[0m\x1b[5mbl\x1b[m" +
                               "\x1b[4;1H" + std::string(50, 'c') + "\x1b[1;20H\x1b[3@\x1b[2P" +
                               "\x1b[7m\x1b$B0!0\"\x1b(B\x1b[1K\x1b[20;1H\x1b[J\x1b[m" +
                               std::string(30, 'd') + "\x1b[24;1H\n\n\x1b[7me\n\x1b[m";
    // utf-8: kanji, box drawing and Greek in one column, half-width katakana, up to the end.
    std::string utf8;
    for (int i = 0; i < 30; ++i)
        utf8 += "\xe6\xbc\xa2\xe2\x94\x80\xce\xb1\xef\xbd\xb1" + std::string(i % 3, 'u');
    for (uint8_t coding : {CODING_JUNET, CODING_EUC, CODING_UTF8})
        for (int cols : {80, 41}) {
            std::string s = coding == CODING_JUNET ? stream
                            : coding == CODING_UTF8
                                ? utf8 + stream.substr(0, 120) + utf8
                                : std::string("\xb0\xa1\xa8\xa1\xf4\xa5") + stream.substr(0, 120) +
                                      std::string(60, '\xa4');
            EXPECT_EQ(first_difference({s}, cols, coding), "")
                << "coding " << int(coding) << ", " << cols << " columns";
        }
}

// Runs of every length from the columns where eight cells reach the last column or the end
// of the planes, or one or two sixteens and a part of one lie before it, on the first and
// the last line, ended by each kind of byte that ends a
// run, in a rendition of their own: the block leaves after each run what the bytes leave.
TEST(FmrConsoleRuns, EveryLengthFromEveryEdgeEndsAsItsBytesEnd) {
    const std::string ends[] = {"\r", "\x7f", "\x80", "\xa4\xa2", "\xff", "\x1b[m", "\x1f"};
    for (uint8_t coding : {CODING_JUNET, CODING_EUC})
        for (int cols : {80, 41})
            for (const std::string &end : ends) {
                std::vector<std::string> cases;
                for (int line : {1, 24})
                    for (int col : {1, 2, cols - 30, cols - 20, cols - 15, cols - 8, cols - 7, cols - 6,
                                    cols - 1, cols})
                        for (size_t len = 0; len <= 35; ++len)
                            cases.push_back("\x1b[" + std::to_string(line) + ";" +
                                            std::to_string(col) + "H\x1b[7m" +
                                            std::string(len, char('a' + len)) + end + "\x1b[mq");
                EXPECT_EQ(first_difference(cases, cols, coding), "")
                    << "coding " << int(coding) << ", " << cols << " columns";
            }
}

// Long runs of JIS X0208 pairs with a pair of row 0x74 (the two that the FM-R keeps
// elsewhere, one beside them) or a byte that ends the run at each place of the run, whole
// or cut at the row's end: the block leaves both planes as the bytes leave them.
TEST(FmrConsoleRuns, PairRunsWithARarePairOrAnEndAnywhere) {
    const std::string rare[] = {"\x74\x25", "\x74\x26", "\x74\x27", "\x21\x74", "\x28\x21"};
    const std::string ends[] = {"\x1b(B", "\n", "\x1f", "A"};
    for (uint8_t coding : {CODING_JUNET, CODING_EUC}) {
        auto as_coding = [&](std::string s) {
            if (coding == CODING_EUC)
                for (char &c : s)
                    c = char(uint8_t(c) | 0x80);
            return (coding == CODING_JUNET ? "\x1b$B" : "") + s;
        };
        std::vector<std::string> cases;
        for (int col : {1, 3, 40, 49, 60})
            for (size_t at = 0; at < 12; ++at) {
                std::string where = "\x1b[7;" + std::to_string(col) + "H";
                for (const std::string &r : rare) {
                    std::string pairs;
                    for (size_t k = 0; k < 20; ++k)
                        pairs += k == at ? r : std::string{char(0x30 + k), char(0x21 + 3 * k)};
                    cases.push_back(where + "\x1b[7m" + as_coding(pairs) + "\x1b(B\x1b[m");
                }
                for (const std::string &e : ends) {
                    std::string pairs;
                    for (size_t k = 0; k < at; ++k)
                        pairs += std::string{char(0x50 + k), char(0x7e - k)};
                    cases.push_back(where + as_coding(pairs) + e +
                                    as_coding("0!0\"0#0$0%0&0'0(0)0*") + "\x1b(B");
                }
            }
        EXPECT_EQ(first_difference(cases, 80, coding), "") << "coding " << int(coding);
    }
}
