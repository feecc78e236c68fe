// The transcript ring and its viewing: what goes in, how far back one can look, and
// leaving the view as it was found.
#include "tests/term/script.h"

#include "term/console.h"
#include "term/transcript.h"

#include <gtest/gtest.h>

namespace {

// From the top of a blank screen, lines "L0001" to "L<total>": the first total - 24 of
// them scroll off into slots 0, 1, ...
void write_lines(int total) {
    for (int i = 1; i <= total; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%sL%04d", i == 1 ? "" : "\r\n", i);
        emu_feed(line);
    }
}

std::string label(int i) {
    char line[8];
    std::snprintf(line, sizeof line, "L%04d", i);
    return line;
}

int count_backs() {
    int n = 0;
    while (con_view_back())
        ++n;
    return n;
}

void expect_holds(const std::vector<expect> &want) {
    for (const std::string &f : emu_check(want))
        ADD_FAILURE() << f;
}

TEST(Transcript, NothingToViewRightAfterStart) {
    emu_reset();
    emu_feed(numbered());
    std::string before = emu_snapshot();
    con_view_enter();
    EXPECT_FALSE(con_view_back());
    EXPECT_FALSE(con_view_forward());
    con_view_leave();
    EXPECT_EQ(emu_snapshot(), before);
}

TEST(Transcript, BackAndForwardOverTenLines) {
    emu_reset();
    write_lines(34); // L0001..L0010 scrolled off, L0011..L0034 on the screen
    EXPECT_EQ(tr_write, 10);
    std::string before = emu_snapshot();
    con_view_enter();
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(con_view_back()) << i;
        expect_holds({row(1, label(11 - i)), row(2, label(12 - i)), row(24, label(34 - i))});
    }
    EXPECT_FALSE(con_view_back());
    expect_holds({row(1, label(1))});
    int forwards = 0;
    while (con_view_forward())
        ++forwards;
    EXPECT_EQ(forwards, 10);
    expect_holds({row(1, label(11)), row(24, label(34))});
    con_view_leave();
    EXPECT_EQ(emu_snapshot(), before);
    emu_feed("\r\n"); // the next line goes to the slot after the last one scrolled off
    expect_holds({transcript(11), ring_row(9, label(10)), ring_row(10, label(11))});
}

TEST(Transcript, FullRingShowsAtMost95OlderLines) {
    emu_reset();
    write_lines(224); // 200 lines scrolled off: the ring holds L0081..L0200
    EXPECT_TRUE(tr_full);
    EXPECT_EQ(tr_write, 80);
    con_view_enter();
    EXPECT_EQ(count_backs(), 95);
    expect_holds({row(1, label(106)), row(24, label(129))});
    con_view_leave();
    expect_holds({row(1, label(201)), row(24, label(224))});
}

TEST(Transcript, FirstWrapOnEnterLosesTheOldestLines) {
    emu_reset();
    write_lines(124); // slots 0..99; entering appends 24 and wraps over slots 0..3
    EXPECT_FALSE(tr_full);
    con_view_enter();
    EXPECT_TRUE(tr_full);
    EXPECT_EQ(count_backs(), 95);
    expect_holds({row(1, label(6))});
    con_view_leave();
    EXPECT_EQ(tr_write, 100);
    EXPECT_TRUE(tr_full);
}

TEST(Transcript, ViewsInsideTheRegion) {
    emu_reset();
    emu_feed(numbered() + CSI "5;10r" + cup(10, 1));
    for (int i = 1; i <= 8; ++i)
        emu_feed("\nx" + std::to_string(i) + "\r");
    // slots: 05 06 07 08 09 10 x1 x2; on the screen x3..x8 in lines 5..10
    std::string before = emu_snapshot();
    EXPECT_EQ(tr_write, 8);
    expect_holds({ring_row(0, "05"), ring_row(7, "x2")});
    con_view_enter();
    EXPECT_EQ(tr_view_top, 8);
    EXPECT_EQ(tr_view_bottom, 13);
    EXPECT_EQ(count_backs(), 8);
    expect_holds({row(4, "04"), row(5, "05"), row(10, "10"), row(11, "11"), row(1, "01")});
    con_view_leave();
    EXPECT_EQ(emu_snapshot(), before);
}

} // namespace
