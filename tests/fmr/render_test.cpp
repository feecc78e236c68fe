// The FM-R screen as the host layer draws it: one-byte cells, kanji from the kanji plane,
// attribute bytes as colours and flags, the visible cursor and the snapshot.
#include "platform/fmr/fmr.h"
#include "platform/host/glyph.h"
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void put(int col, int row, uint8_t ch, uint8_t attr) {
    int at = (row * fmr_cols() + col) * 2;
    fmr_cell_plane[at] = ch;
    fmr_cell_plane[at + 1] = attr;
}
void put_kanji(int col, int row, uint16_t jis, uint8_t attr) {
    int at = (row * fmr_cols() + col) * 2;
    fmr_cell_plane[at + 1] = uint8_t(attr | FMR_ATTR_KANJI);
    fmr_cell_plane[at + 3] = attr;
    fmr_kanji_plane[at] = uint8_t(jis >> 8);
    fmr_kanji_plane[at + 1] = uint8_t(jis);
}

std::vector<host_cell> render() {
    int cols, rows;
    machine_screen_size(&cols, &rows);
    std::vector<host_cell> cells(size_t(cols * rows));
    machine_render(cells.data());
    return cells;
}

host_cell single(char32_t ch, uint8_t colour, uint8_t flags) {
    host_cell c;
    glyph_single(&c, ch, colour, flags);
    return c;
}

TEST(FmrRender, CellsShowTheirCharacterInTheirAttribute) {
    fmr_power_on(80, 25);
    struct {
        uint8_t ch, attr;
        host_cell want;
    } cases[] = {
        {'A', 0x05, single(U'A', 5, 0)},
        {0x5C, 0x05, single(U'\\', 5, 0)},
        {0xB1, 0x05, single(U'ｱ', 5, 0)},
        {0x20, 0x07, single(U' ', 7, 0)},
        {'r', 0x0D, single(U'r', 5, HOST_REVERSE)},
        {'b', 0x25, single(U'b', 5, HOST_BOLD)},
        {'k', 0x15, single(U'k', 5, HOST_BLINK)},
        {0x00, 0x05, single(U' ', 5, 0)},
        {0x7F, 0x05, single(GLYPH_ORPHAN, 5, 0)},
    };
    for (auto &c : cases) {
        put(3, 2, c.ch, c.attr);
        EXPECT_EQ(render()[2 * 80 + 3], c.want) << std::hex << int(c.ch) << " " << int(c.attr);
    }
}

TEST(FmrRender, KanjiComesFromTheKanjiPlaneWhereTheLeftCellSaysSo) {
    fmr_power_on(80, 40);
    put(10, 30, 'x', 0x05);
    put(11, 30, 'y', 0x05);
    put_kanji(10, 30, 0x467C, 0x0D); // the character bytes stay 'x' 'y'
    put_kanji(79, 31, 0x467C, 0x05); // no room for the right half
    put_kanji(20, 32, 0x2F21, 0x05); // a code without a character
    std::vector<host_cell> cells = render();
    host_cell pair[2], geta[2];
    glyph_pair(pair, U'日', 5, HOST_REVERSE);
    glyph_pair(geta, GLYPH_GETA, 5, 0);
    EXPECT_EQ(cells[30 * 80 + 10], pair[0]);
    EXPECT_EQ(cells[30 * 80 + 11], pair[1]);
    EXPECT_EQ(cells[31 * 80 + 79], single(GLYPH_ORPHAN, 5, 0));
    EXPECT_EQ(cells[32 * 80 + 20], geta[0]);
    EXPECT_EQ(cells[32 * 80 + 21], geta[1]);
    // Once the attribute lacks 0x40 the stale code does not show.
    put(10, 30, 'z', 0x05);
    EXPECT_EQ(render()[30 * 80 + 10], single(U'z', 5, 0));
    EXPECT_EQ(render()[30 * 80 + 11], single(U'y', 5, HOST_REVERSE)); // the old right half
}

// A kanji marked as taking one column is the whole character in its one cell, and the
// cell after it is a cell of its own.
TEST(FmrRender, AOneColumnKanjiShowsWholeInItsCell) {
    fmr_power_on(80, 25);
    put(10, 4, 'x', 0x05);
    put(11, 4, 'y', 0x05);
    put_kanji(10, 4, 0x2641 | FMR_KANJI_ONE_COLUMN << 8, 0x05); // Greek alpha
    put(11, 4, 'y', 0x0D);
    put_kanji(79, 5, 0x2821 | FMR_KANJI_ONE_COLUMN << 8, 0x05); // in the last column too
    std::vector<host_cell> cells = render();
    EXPECT_EQ(cells[4 * 80 + 10], single(U'\u03b1', 5, 0));
    EXPECT_EQ(cells[4 * 80 + 11], single(U'y', 5, HOST_REVERSE));
    EXPECT_EQ(cells[5 * 80 + 79], single(U'\u2500', 5, 0));
}

TEST(FmrRender, CursorAndSnapshotAreTheBiosCursorAndTheTwoPlanes) {
    fmr_power_on(64, 20);
    put(1, 0, 'q', 0x05);
    put_kanji(4, 19, 0x3021, 0x05);
    fmr_int91_cursor_at(0x0503);
    fmr_int91_cursor_hide(0x01);
    int col, row;
    bool visible;
    machine_cursor(&col, &row, &visible);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 4);
    EXPECT_FALSE(visible);
    std::vector<uint8_t> p1(64 * 20 * 2), p2(64 * 20 * 2);
    machine_snapshot(p1.data(), p2.data(), &col, &row);
    EXPECT_EQ(p1, std::vector<uint8_t>(fmr_cell_plane, fmr_cell_plane + p1.size()));
    EXPECT_EQ(p2, std::vector<uint8_t>(fmr_kanji_plane, fmr_kanji_plane + p2.size()));
    EXPECT_EQ(p1[2], 'q');
    EXPECT_EQ(p2[(19 * 64 + 4) * 2], 0x30);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 4);
}

} // namespace
