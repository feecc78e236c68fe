// The terminal at work: the coding systems, typed keys as the host gets them, the
// status letters and marks, the filer, and a full-screen program through the terminfo entry.
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// kob on a TCP host of the test's own, with the banner and key list drawn.
struct on_tcp {
    line_peer peer;
    kob_session k;
    explicit on_tcp(std::vector<std::string> words, std::vector<std::string> env = {}) {
        words.push_back(peer.name());
        k.start(words, env);
        EXPECT_TRUE(peer.accept_line());
        EXPECT_TRUE(k.vram_until([](const vram_image &v) { return v.cursor_row == 20; }).ok());
    }
    ~on_tcp() {
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
};

TEST(Terminal, TextInEachCodingSystem) {
    // clang-format off
    struct {
        const char *option;
        const char *bytes; // HIRAGANA A (JIS 0x2422), then A
        char letter;
    } cases[] = {
        {nullptr, "\x1b$B\x24\x22\x1b(BA", 'j'},
        {"-e", "\xa4\xa2" "A", 'e'},
        {"-m", "\x82\xa0" "A", 'm'},
        {"-u", "\xe3\x81\x82" "A", 'u'},
    };
    // clang-format on
    for (auto &c : cases) {
        on_tcp t(c.option ? std::vector<std::string>{c.option} : std::vector<std::string>{});
        t.peer.send_bytes(c.bytes);
        vram_image v = t.k.vram_until([](const vram_image &v) { return v.code(20, 2, 0) == 'A'; });
        ASSERT_TRUE(v.ok()) << c.letter;
        EXPECT_EQ(v.code(20, 0, 0), 0x04) << c.letter;
        EXPECT_EQ(v.code(20, 0, 1), 0x22) << c.letter;
        EXPECT_EQ(v.code(20, 1, 0), 0x80) << c.letter;
        EXPECT_EQ(v.attr(20, 0), 0x81) << c.letter;
        EXPECT_EQ(v.status()[4], c.letter);
        EXPECT_TRUE(t.k.shows("\xe3\x81\x82" "A")) << c.letter; // あA on the user's terminal
    }
}

// What has no glyph in the machine's character sets shows as one mark in the user's
// terminal: U+FFFD in one column (the euro sign, a-umlaut and a malformed byte under -u, a
// C0 code placed as a cell), the geta mark in two (a wide character without a code). What
// the sets have shows as itself.
TEST(Terminal, WhatHasNoGlyphShowsTheDocumentedMark) {
    const std::string REPLACEMENT = "\xef\xbf\xbd", GETA = "\xe3\x80\x93";
    struct {
        const char *program;
        std::string bytes, shown;
    } cases[] = {
        // the euro sign, a-umlaut, a malformed byte, NAK, a wide emoji, alpha
        {"kob",
         "A\xe2\x82\xac" "B\xc3\xa4" "C\xff" "D\x15" "E\xf0\x9f\x98\x80" "F\xce\xb1",
         "A" + REPLACEMENT + "B" + REPLACEMENT + "C" + REPLACEMENT + "D" + REPLACEMENT + "E" +
             GETA + "F\xce\xb1"},
        {"kob-fmr", "A\xe2\x82\xac" "B\x15" "C\xf0\x9f\x98\x80" "D",
         "A" + REPLACEMENT + "B" + REPLACEMENT + "C" + GETA + "D"},
    };
    // The README names the mark that the screen shows.
    std::string readme = read_file(std::string(KOB_SOURCE_DIR) + "/README.md");
    EXPECT_NE(readme.find("the one-column mark " + REPLACEMENT + " (U+FFFD"), std::string::npos);
    EXPECT_NE(readme.find("the geta mark " + GETA), std::string::npos);
    for (auto &c : cases) {
        SCOPED_TRACE(c.program);
        line_peer peer;
        kob_session k;
        k.program = c.program;
        k.start({"-u", peer.name()}, {"LC_ALL=C.UTF-8"});
        ASSERT_TRUE(peer.accept_line());
        ASSERT_TRUE(k.shows("F10: Connect"));
        peer.send_bytes("\r\n" + c.bytes + "\r\n");
        EXPECT_TRUE(k.shows("\n" + c.shown + "\n")) << k.text();
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
}

TEST(Terminal, CarrierAtStartIsANewCall) {
    on_tcp t({});
    vram_image v = t.k.vram_until([](const vram_image &v) { return v.status()[6] == '('; });
    EXPECT_EQ(v.status().substr(18, 8), "){\\  10}");
    t.peer.hang_up();
    EXPECT_TRUE(wait_until([&] { return read_file(t.k.path("kob.log")).size() > 90; }));
    std::string log = read_file(t.k.path("kob.log"));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log; // two header lines, a record
}

TEST(Terminal, TypedKeysWithLocalEchoAndLineRecall) {
    on_tcp t({"-b", "-o"});
    t.k.keys("l s Enter C-j");
    EXPECT_EQ(t.peer.read_data(7), "ls\r\x15ls\r");
    // Keys typed while a text is being sent are dropped, so CTRL+SPACE only now.
    t.k.keys("C-Space");
    EXPECT_EQ(t.peer.read_data(1), std::string(1, '\0'));
    // The echo shows what was typed: l, s, the CR back to column 0, and the NUL, which
    // takes a cell of its own; the recalled line is not echoed.
    vram_image v = t.k.vram_until(
        [](const vram_image &v) { return v.cursor_col == 1 && v.row_text(20) == " s"; });
    EXPECT_EQ(v.row_text(20), " s");
    EXPECT_EQ(v.cursor_col, 1);
}

TEST(Terminal, WithoutLineRecallLineFeedIsSent) {
    on_tcp t({});
    t.k.keys("a C-j b");
    EXPECT_EQ(t.peer.read_data(3), "a\nb");
    EXPECT_EQ(t.k.vram().row_text(20), ""); // no echo without -b
}

TEST(Terminal, F3CyclesTheCodingLetter) {
    struct {
        const char *option;
        const char *letters; // after each F3
    } cases[] = {{"-e", "mjem"}, {"-u", "jemuj"}};
    for (auto &c : cases) {
        on_tcp t({c.option});
        for (const char *letter = c.letters; *letter; ++letter) {
            t.k.keys("F3");
            vram_image v =
                t.k.vram_until([&](const vram_image &v) { return v.status()[4] == *letter; });
            EXPECT_EQ(v.status().substr(3, 3), std::string("[") + *letter + "]") << c.option;
        }
        // The coding system follows the letter: JIS X0208 0x2422 in it.
        t.peer.send_bytes(c.letters[std::strlen(c.letters) - 1] == 'j' ? "\x1b$B$\"\x1b(B"
                                                                       : "\x82\xa0");
        vram_image v = t.k.vram_until([](const vram_image &v) { return v.code(20, 0, 0) == 0x04; });
        EXPECT_EQ(v.code(20, 0, 1), 0x22) << c.option;
    }
}

TEST(Terminal, KeyPadMarkFollowsF2AndTheHost) {
    on_tcp t({});
    auto mark = [&](bool on) {
        return t.k.vram_until([&](const vram_image &v) {
            return uint8_t(v.status()[2]) == (on ? 0xDB : 0x20);
        });
    };
    t.k.keys("F2");
    EXPECT_EQ(uint8_t(mark(true).status()[2]), 0xDB);
    t.peer.send_bytes("\x1b[?1l");
    EXPECT_EQ(uint8_t(mark(false).status()[2]), 0x20);
    t.peer.send_bytes("\x1b[?1h");
    EXPECT_EQ(uint8_t(mark(true).status()[2]), 0xDB);
    // In key-pad mode the cursor keys send their sequences.
    t.k.keys("Up");
    EXPECT_EQ(t.peer.read_data(3), "\x1bOA");
}

TEST(Terminal, FilerRunsAndTheScreenComesBack) {
    on_tcp t({}, {"FILER=printf 'IN-FILER\\n'; while [ ! -e go ]; do sleep 0.1; done"});
    // A screen with a region, insert mode and text, to come back exactly.
    t.peer.send_bytes("\x1b[5;10r\x1b[4hBEFORE-F9");
    vram_image before =
        t.k.vram_until([](const vram_image &v) { return v.row_text(20) == "BEFORE-F9"; });
    ASSERT_TRUE(before.ok());
    t.k.keys("F9");
    EXPECT_TRUE(t.k.shows("IN-FILER"));
    EXPECT_EQ(t.k.text().find("BEFORE-F9"), std::string::npos);
    std::ofstream(t.k.path("go")).close();
    vram_image after = t.k.vram_until([&](const vram_image &v) {
        return v.area() == before.area();
    });
    EXPECT_EQ(after.area(), before.area());
    EXPECT_EQ(after.status().substr(0, 6), before.status().substr(0, 6));
    EXPECT_EQ(after.cursor_col, before.cursor_col);
    EXPECT_EQ(after.cursor_row, before.cursor_row);
    EXPECT_TRUE(t.k.shows("BEFORE-F9"));
    // Insert mode is still on: a character typed at column 0 pushes the text right.
    t.peer.send_bytes("\rX");
    vram_image v = t.k.vram_until([](const vram_image &v) { return v.row_text(20)[0] == 'X'; });
    EXPECT_EQ(v.row_text(20), "XBEFORE-F9");
}

TEST(Terminal, FullScreenProgramThroughTheTerminfoEntry) {
    kob_session k;
    {
        std::ofstream f(k.path("lines.txt"));
        for (int i = 1; i <= 100; ++i) f << "line " << i << "\n";
    }
    k.start({"pty:printf 'TERM=%s\\n' \"$TERM\"; read x; exec less lines.txt"});
    ASSERT_TRUE(k.shows("TERM=kob"));
    k.keys("Enter");
    vram_image v = k.vram_until([](const vram_image &v) { return v.row_text(23) == "line 23"; });
    ASSERT_TRUE(v.ok());
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(v.row_text(r), "line " + std::to_string(r));
    k.keys("Space");
    v = k.vram_until([](const vram_image &v) { return v.row_text(23) == "line 46"; });
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(v.row_text(r), "line " + std::to_string(r + 23));
    k.keys("q");
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// vim through kob (TERM=kob) and vim in a plain 80x24 tmux pane, given the same keys, show
// the same text: the entry asks only for what kob does.
TEST(Terminal, VimLooksAsInAPlainPane) {
    kob_session k;
    {
        std::ofstream a(k.path("a.txt")), b(k.path("b.txt"));
        for (int i = 1; i <= 100; ++i) {
            a << "text line " << i << "\n";
            b << "text line " << i << "\n";
        }
    }
    k.start({"pty:exec vim -n -u NONE -N a.txt"});
    k.tmux("new-session -d -s plain -x 80 -y 24 -c " + sh_quote(k.dir) +
           " 'exec vim -n -u NONE -N b.txt'");
    auto plain = [&] {
        std::string out = k.path("plain.txt");
        std::system(("tmux -S " + sh_quote(k.sock) + " capture-pane -p -t plain > " +
                     sh_quote(out) + " 2>/dev/null").c_str());
        std::string text = read_file(out);
        // The file names differ in one letter; the rest must not.
        for (size_t at; (at = text.find("b.txt")) != std::string::npos;) text[at] = 'a';
        return text;
    };
    auto through_kob = [&](const vram_image &v) {
        std::string text;
        for (int r = 1; r <= 24; ++r) text += v.row_text(r) + "\n";
        return text;
    };
    const char *steps[] = {"50G", "C-d", "k k C-y C-y O 'inserted text' Escape",
                           "2 0 C-e x x A ' tail' Escape", "':set nu' Enter", "5 C-y",
                           "d d j d d 1 G", "C-f C-f"};
    for (const char *keys : steps) {
        k.keys(keys);
        k.tmux(std::string("send-keys -t plain ") + keys);
        std::string want;
        vram_image v = k.vram_until([&](const vram_image &v) {
            want = plain();
            return through_kob(v) == want;
        });
        EXPECT_EQ(through_kob(v), want) << "after " << keys;
    }
    k.keys("':q!' Enter");
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// less in UTF-8 with box drawing, kana, kanji and Greek on a pty: line under -u, and less
// in a plain 80x24 tmux pane, show the same text in each build: every character in the
// columns that less counts for it.
TEST(Terminal, Utf8ProgramLooksAsInAPlainPane) {
    for (const char *program : {"kob", "kob-fmr"}) {
        kob_session k;
        k.program = program;
        {
            std::ofstream f(k.path("box.txt"));
            f << "\u250c\u2500\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500\u2500\u2510\n"
                 "\u2502 \u540d\u524d \u2502 alpha\u2502 \u03b1\u03b2\u03b3 \u0416\n"
                 "\u251c\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2500\u2524\n"
                 "\u2502\uff76\uff85 \u2502 \u4e00\u4e8c \u2502 \u3042\u3044\u3046\u3048\u304a\n"
                 "\u2514\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2500\u2518\n"
                 "\u250f\u2501\u2501\u2533\u2501\u2501\u2513 \u2460\u2461 \u00a7\u00b1\u00d7\n"
                 "\u2517\u2501\u2501\u253b\u2501\u2501\u251b \u5168\u89d2\uff21\uff22\uff23\n";
            for (int i = 1; i <= 60; ++i)
                f << "\u884c " << i << " \u2502 \u30c6\u30ad\u30b9\u30c8 \u2500\u2500 text\n";
        }
        const std::string less = "exec env LC_ALL=C.UTF-8 LESSHISTFILE=- less box.txt";
        k.start({"-u", "pty:" + less}, {"LC_ALL=C.UTF-8"});
        k.tmux("new-session -d -s plain -x 80 -y 24 -c " + sh_quote(k.dir) + " " + sh_quote(less));
        auto plain = [&] {
            std::string out = k.path("plain.txt");
            std::string cmd = "tmux -S " + sh_quote(k.sock) + " capture-pane -p -t plain > " +
                              sh_quote(out) + " 2>/dev/null";
            std::system(cmd.c_str());
            return read_file(out);
        };
        // The terminal area: below the status row on the PC-9801, above it on the FM-R.
        bool pc98 = std::string(program) == "kob";
        auto through_kob = [&] {
            std::string text = k.text(), area;
            size_t at = 0;
            for (int r = 0; r < 25 && at <= text.size(); ++r) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                if (pc98 ? r >= 1 : r < 24) area += text.substr(at, end - at) + "\n";
                at = end + 1;
            }
            return area;
        };
        for (const char *keys : {"", "Space", "g", "5 j"}) {
            if (*keys) {
                k.keys(keys);
                k.tmux(std::string("send-keys -t plain ") + keys);
            }
            std::string want;
            bool same = wait_until([&] {
                want = plain();
                return want.find("\u2502") != std::string::npos && through_kob() == want;
            });
            EXPECT_TRUE(same) << program << " after '" << keys << "'\nkob:\n"
                              << through_kob() << "plain pane:\n"
                              << want;
        }
        k.keys("q");
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0) << program;
    }
}

} // namespace
