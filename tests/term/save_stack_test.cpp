// The screen save stack: what a level keeps and gives back, and a stack that stays
// balanced when a push cannot keep anything.
#include "tests/term/script.h"

#include "console/pc98/text_screen.h"
#include "platform/far/far.h"
#include "term/console.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A host program's screen: text on every line, the status row, a region, insert mode,
// a pending wrap, a saved cursor, a designation.
void busy_screen() {
    emu_feed(numbered() + cup(7, 3) + ESC "7" CSI "5;10r" CSI "4h" + cup(3, 80) + "W" ESC "$B");
    con_status_put_text(0, "status");
}

struct screen {
    std::string planes;
    uint16_t col, line, top, bottom;
    uint8_t charset, coding;
    bool insert, wrap;
    uint16_t saved_col, saved_line;
    bool operator==(const screen &) const = default;
};

screen now() {
    pc98_settle();
    std::string planes(reinterpret_cast<const char *>(pc98_text_code), sizeof pc98_text_code);
    for (int i = 0; i < PC98_PLANE_BYTES; i += 2)
        planes += char(pc98_text_attr[i]);
    return {planes,         con_get_col(), con_get_line(),   scroll_top,        scroll_bottom,
            term.charset,   term.coding,   term.insert_mode, term.wrap_pending, term.saved_col,
            term.saved_line};
}

void scribble() {
    emu_feed(CSI "r" CSI "4l" ESC "(B" CSI "2J"
                 "scribble" ESC "[20;20H" ESC "7");
    term_set_coding(CODING_SJIS);
    con_status_clear();
}

TEST(SaveStack, PopGivesBackTheScreenAndTheScreenState) {
    emu_reset();
    busy_screen();
    screen before = now();
    term_push_state();
    scribble();
    ASSERT_NE(now(), before);
    term_pop_state();
    EXPECT_EQ(now(), before);
    // The pending wrap is still pending: the next graphic byte starts line 4.
    term_set_coding(CODING_JUNET);
    emu_feed(ESC "(Bx");
    EXPECT_TRUE(emu_check({text(4, 0, "x"), text(3, 79, "W")}).empty());
}

TEST(SaveStack, RenditionKeypadAndParserAreNotSaved) {
    emu_reset();
    term_push_state();
    emu_feed(CSI "7m" CSI "?1h" CSI "2"); // reverse, key-pad, a sequence under way
    term_pop_state();
    emu_feed("CA"); // CSI 2 C, then A in reverse
    EXPECT_TRUE(emu_check({cursor(1, 3), text(1, 2, "A"), attr(1, 2, 0xA5), keypad(true)}).empty());
}

TEST(SaveStack, PopPutsTheVisibleCursorEvenWhereItWas) {
    emu_reset();
    emu_feed(cup(5, 5));
    con_sync_cursor();
    uint32_t moves = pc98_bios.cursor_moves;
    term_push_state(); // the visible cursor is there already
    EXPECT_EQ(pc98_bios.cursor_moves, moves);
    term_pop_state();
    EXPECT_EQ(pc98_bios.cursor_moves, moves + 1);
    EXPECT_EQ(pc98_bios.cursor_dx, 5 * 160 + 4 * 2);
}

TEST(SaveStack, NestedLevelsComeBackInOrder) {
    emu_reset();
    std::vector<screen> levels;
    for (int i = 0; i < SAVE_DEPTH; ++i) {
        emu_feed(cup(i + 2, i + 2) + char('a' + i));
        levels.push_back(now());
        term_push_state();
    }
    for (int i = SAVE_DEPTH - 1; i >= 0; --i) {
        scribble();
        term_pop_state();
        EXPECT_EQ(now(), levels[i]) << "level " << i;
    }
}

// Pushes beyond the room keep nothing; their pops give nothing back, and the pops of the
// levels below still meet their own pushes. A pop of the empty stack changes nothing.
TEST(SaveStack, BeyondTheDepthTheStackStaysBalanced) {
    emu_reset();
    std::vector<screen> levels;
    for (int i = 0; i < SAVE_DEPTH + 2; ++i) {
        emu_feed(cup(i + 2, 1) + char('a' + i));
        levels.push_back(now());
        term_push_state();
    }
    screen top = now();
    term_pop_state();
    term_pop_state();
    EXPECT_EQ(now(), top);
    for (int i = SAVE_DEPTH - 1; i >= 0; --i) {
        term_pop_state();
        EXPECT_EQ(now(), levels[i]) << "level " << i;
    }
    screen bottom = now();
    term_pop_state();
    EXPECT_EQ(now(), bottom);
    term_push_state(); // and the stack works as before
    scribble();
    term_pop_state();
    EXPECT_EQ(now(), bottom);
}

// A push that cannot have its copies keeps the cursor and the region; its pop gives back
// those and the state, and the screen stays as it is. The level below is untouched.
TEST(SaveStack, PushWithoutMemoryKeepsTheStackBalanced) {
    emu_reset();
    busy_screen();
    screen outer = now();
    term_push_state();
    emu_feed(CSI "r" + cup(2, 2) + "inner");
    screen inner = now();
    far_set_limit(0);
    term_push_state();
    far_set_limit(UINT32_MAX);
    scribble();
    term_pop_state();
    screen after = now();
    EXPECT_EQ(after.col, inner.col);
    EXPECT_EQ(after.line, inner.line);
    EXPECT_EQ(after.top, inner.top);
    EXPECT_EQ(after.bottom, inner.bottom);
    EXPECT_EQ(after.coding, inner.coding);
    EXPECT_NE(after.planes, inner.planes);
    term_pop_state();
    EXPECT_EQ(now(), outer);
}

} // namespace
