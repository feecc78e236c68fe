// kob-fmr end to end in a tmux pane: the FM-R screen takes the pane's size, with the status
// row last; received text lands in the cell and kanji planes; typed keys reach the host as
// FM-R key codes translated (scan-code mode) or as Shift_JIS bytes (character input mode).
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

namespace {

// The FM-R planes of a snapshot: the cell plane (character, attribute) and the kanji plane.
uint8_t ch(const vram_image &v, int row, int col) { return v.code(row, col, 0); }
uint8_t attr(const vram_image &v, int row, int col) { return v.code(row, col, 1); }
uint16_t kanji(const vram_image &v, int row, int col) {
    size_t at = size_t((row * v.cols + col) * 2);
    return uint16_t(uint8_t(v.plane2[at]) << 8 | uint8_t(v.plane2[at + 1]));
}
std::string text(const vram_image &v, int row) {
    std::string s = v.row_codes(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
// The status field: the last 40 columns of the last row.
std::string status(const vram_image &v) { return v.row_codes(v.rows - 1).substr(40, 40); }

// kob-fmr in a pane of 80 x rows on a TCP host of the test's own, the key list drawn.
struct fmr_on_tcp {
    line_peer peer;
    kob_session k;
    fmr_on_tcp(int rows, std::vector<std::string> words, std::vector<std::string> env = {}) {
        k.program = "kob-fmr";
        k.rows = rows;
        words.push_back(peer.name());
        env.push_back("LC_ALL=C.UTF-8"); // kanji drawn in the pane whatever the locale
        k.start(words, env);
        EXPECT_TRUE(peer.accept_line());
        EXPECT_TRUE(k.vram_until([](const vram_image &v) { return v.cursor_row == 19; }).ok());
    }
    vram_image until(const std::function<bool(const vram_image &)> &done) {
        return k.vram_until(done);
    }
    void end() {
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
        EXPECT_TRUE(k.shows("BEFORE-KOB"));
    }
};

class FmrScreen : public ::testing::TestWithParam<int> {};

TEST_P(FmrScreen, TakesThePaneWithTheStatusRowLast) {
    int rows = GetParam();
    fmr_on_tcp t(rows, {});
    vram_image v = t.k.vram();
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.cols, 80);
    EXPECT_EQ(v.rows, rows);
    EXPECT_EQ(text(v, 1).substr(0, 12), "# KOB V.3.21");
    // The field as status_draw writes it, the line's carrier on: [j], the times, the charge.
    EXPECT_EQ(status(v).substr(0, 6), "   [j]");
    EXPECT_EQ(status(v).substr(19, 2), "{\\");
    EXPECT_EQ(attr(v, rows - 1, 43), 0x05);
    for (int col = 0; col < 40; ++col) {
        EXPECT_EQ(ch(v, rows - 1, col), 0x20) << col;
        EXPECT_EQ(attr(v, rows - 1, col), 0x07) << col;
    }

    // Kanji, an ASCII backslash and reverse video, as the host sends them in junet.
    t.peer.send_bytes("\x1b$BF|\x1b(B\\\x1b[7mR\x1b[m");
    v = t.until([](const vram_image &v) { return ch(v, 19, 3) == 'R'; });
    EXPECT_EQ(attr(v, 19, 0), 0x45);
    EXPECT_EQ(kanji(v, 19, 0), 0x467C);
    EXPECT_EQ(attr(v, 19, 1), 0x05);
    EXPECT_EQ(ch(v, 19, 2), 0x5C);
    EXPECT_EQ(attr(v, 19, 2), 0x05);
    EXPECT_EQ(attr(v, 19, 3), 0x0D);
    EXPECT_TRUE(t.k.shows("\xe6\x97\xa5\\R")); // 日\R in the pane

    // Enough lines to scroll the whole terminal area: the status row stays.
    std::string lines = "\r\n";
    for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    t.peer.send_bytes(lines);
    v = t.until([&](const vram_image &v) { return text(v, rows - 3) == "line 60"; });
    for (int row = 0; row < rows - 2; ++row)
        EXPECT_EQ(text(v, row), "line " + std::to_string(60 - (rows - 3) + row));
    EXPECT_EQ(text(v, rows - 2), "");
    EXPECT_EQ(status(v).substr(0, 6), "   [j]");
    t.end();
}

INSTANTIATE_TEST_SUITE_P(Panes, FmrScreen, ::testing::Values(25, 40));

TEST(FmrKeys, ScanCodeModeTranslatesTheKeys) {
    fmr_on_tcp t(25, {});
    t.k.keys("a B ! C-c Enter BSpace Tab");
    EXPECT_EQ(t.peer.read_data(7), "aB!\x03\r\x08\t");
    t.k.keys("Up");
    EXPECT_EQ(t.peer.read_data(1), "\x10");
    t.k.keys("F2");
    t.until([](const vram_image &v) { return uint8_t(status(v)[2]) == 0xDB; });
    t.k.keys("Up KP7");
    EXPECT_EQ(t.peer.read_data(6), "\x1bOA\x1bOw");
    t.k.keys("F3");
    vram_image v = t.until([](const vram_image &v) { return status(v)[4] == 'e'; });
    EXPECT_EQ(status(v).substr(3, 3), "[e]");
    t.end();
}

TEST(FmrKeys, CharacterInputModeDeliversShiftJis) {
    fmr_on_tcp t(40, {"-o", "-m"}, {"FILER=true"});
    t.k.literal("日本ｱ");
    EXPECT_EQ(t.peer.read_data(5), "\x93\xfa\x96\x7b\xb1");
    // F3 arrives as the programmed byte 0x83 and acts as F3: ms-kanji to junet.
    t.k.keys("F3");
    vram_image v = t.until([](const vram_image &v) { return status(v)[4] == 'j'; });
    EXPECT_EQ(v.rows, 40);
    // Around the filer the function keys are handed back and programmed again.
    t.k.keys("F9");
    t.k.keys("F3");
    v = t.until([](const vram_image &v) { return status(v)[4] == 'e'; });
    EXPECT_EQ(status(v).substr(3, 3), "[e]");
    EXPECT_EQ(t.peer.read_data(0), "");
    // The key-pad mode changes nothing in this mode.
    t.k.keys("F2");
    t.until([](const vram_image &v) { return uint8_t(status(v)[2]) == 0xDB; });
    t.k.keys("Up a");
    EXPECT_EQ(t.peer.read_data(2), "\x10" "a");
    t.end();
}

} // namespace
