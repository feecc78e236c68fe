// Hostile input from the host: random bytes in every coding system, and the sequences other
// terminals honour. kob stays up and responsive, shows cells, answers nothing, and nothing
// of what the host sent reaches the user's terminal (a tmux pane) but kob's drawing.
#include "tests/robust/robust.h"

#include <random>

namespace {

// Random bytes: stretches of uniform noise and stretches made of the pieces of sequences
// and characters, so that many sequences begin and many are cut off.
std::string random_stream(uint32_t seed, size_t size) {
    static const char *const pieces[] = {
        "\x1b",     "\x1b[",    "\x1b[?",   "\x1b(",    "\x1b$", "\x1b$B", "\x1b(B", "\x1b(J",
        "\x1b(I",   "\x1b$(D",  ";",        "?",        "0",     "1",      "9",      "99999",
        "\x0e",     "\x0f",     "\x8e",     "\x8f",     "\r",    "\n",     "\b",     "\t",
        "\x07",     "\x9b",     "\x90",     "\x9d",     "\x18",  "\x1a",   "\x1b]",  "\x1bP",
        "\x1b\\",   "m",        "H",        "J",        "K",     "r",      "h",      "l",
        "L",        "M",        "P",        "@",        "A",     "D",      "7",      "8",
        "\x24\x22", "\xa4\xa2", "\x82\xa0", "\xfc\xfc", "\xff",
    };
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(size);
    while (s.size() < size) {
        size_t stretch = 64 + rng() % 4096;
        if (rng() % 2) {
            for (size_t i = 0; i < stretch; ++i)
                s += char(rng() & 0xFF);
        } else {
            while (stretch-- > 0)
                s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        }
    }
    s.resize(size);
    return s;
}

TEST(HostileInput, RandomBytesInEveryCodingThenTheResetScreen) {
    struct {
        const char *option; // nullptr: junet
        char letter;
    } codings[] = {{nullptr, 'j'}, {"-e", 'e'}, {"-m", 'm'}};
    uint32_t seed = 1;
    for (auto &c : codings) {
        on_tcp_line t(c.option ? std::vector<std::string>{c.option} : std::vector<std::string>{});
        vram_image want = t.reset();
        ASSERT_TRUE(want.ok()) << c.letter;
        for (int round = 0; round < 3; ++round) {
            t.peer.send_bytes(random_stream(seed++, 128 * 1024));
            vram_image v = t.reset();
            ASSERT_TRUE(v.ok()) << c.letter << " round " << round;
            EXPECT_TRUE(same_reset_screen(v, want)) << c.letter << " round " << round;
            // The status field still tells the coding, without the key-pad mark: the main
            // loop redraws the mark once the received bytes are all shown.
            std::string field = std::string(" [") + c.letter + "]";
            v = t.k.vram_until(
                [&](const vram_image &v) { return v.status().substr(2, 4) == field; });
            EXPECT_EQ(v.status().substr(2, 4), field) << " round " << round;
        }
        // kob answered nothing, and a typed key still reaches the host.
        EXPECT_EQ(t.peer.read_data(0), "") << c.letter;
        t.k.keys("x");
        EXPECT_EQ(t.peer.read_data(1), "x") << c.letter;
        t.end();
    }
}

// What the pane's terminal keeps of its modes: a sequence passed through would change one.
std::string pane_modes(const kob_session &k) {
    return tmux_query(k, "#{pane_title}|#{window_name}|#{alternate_on}|#{cursor_flag}|"
                         "#{insert_flag}|#{keypad_cursor_flag}|#{keypad_flag}|#{wrap_flag}|"
                         "#{origin_flag}|#{mouse_any_flag}|#{mouse_button_flag}|"
                         "#{mouse_standard_flag}|#{mouse_all_flag}|#{mouse_sgr_flag}|"
                         "#{mouse_utf8_flag}|#{scroll_region_upper}|#{scroll_region_lower}");
}

TEST(HostileInput, SequencesOtherTerminalsHonourDoNothingToTheUsersTerminal) {
    // Each case ends in a text of its own: the cells show it, and the bytes before it are
    // shown as characters or taken, never passed on.
    struct {
        const char *what;
        std::string bytes;
        const char *shown; // the text the cells must hold after the case
    } cases[] = {
        {"window title", "\x1b]0;PWNED-TITLE\x07", "0;PWNED-TITLE"},
        {"window title, ST", "\x1b]2;PWNED-TITLE2\x1b\\", "2;PWNED-TITLE2"},
        {"screen title", "\x1bkPWNED-NAME\x1b\\", "PWNED-NAME"},
        {"clipboard", "\x1b]52;c;UFdORUQtQ0xJUA==\x07", "52;c;UFdORUQtQ0xJUA=="},
        {"hyperlink", "\x1b]8;;http://x/\x1b\\LINK\x1b]8;;\x1b\\", "8;;http://x/LINK8;;"},
        {"palette",
         "\x1b]4;1;rgb:ff/00/00\x07"
         "PAL",
         "4;1;rgb:ff/00/00PAL"},
        {"alternate screen", "\x1b[?1049h\x1b[?47h\x1b[?1047hALT-ON", "ALT-ON"},
        {"alternate screen off", "\x1b[?1049l\x1b[?47l\x1b[?1047lALT-OFF", "ALT-OFF"},
        {"DCS", "\x1bP1$qm\x1b\\DCS-END", "1$qmDCS-END"},
        {"DCS passthrough", "\x1bPtmux;\x1b\x1b]0;PWNED-PASS\x07\x1b\\", "tmux;"},
        {"8-bit CSI",
         "\x9b"
         "2J\x9b?1049h"
         "C1-END",
         "C1-END"},
        {"reports",
         "\x1b[c\x1b[>c\x1b[5n\x1b[6n\x1b[18t\x1b[21t\x1b[?6n"
         "REPORTS",
         "REPORTS"},
        {"mouse and paste", "\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h\x1b[?1004hMOUSE",
         "MOUSE"},
        {"cursor and screen modes", "\x1b[?25l\x1b[?5h\x1b[?6h\x1b[?7l\x1b[2 q\x1b[?12hMODES",
         "MODES"},
        {"window operations", "\x1b[8;5;5t\x1b[3;0;0t\x1b[22;0t\x1b[2tWINOPS", "WINOPS"},
    };
    on_tcp_line t({});
    // tmux honours all of these from the programs it runs, when they reach it.
    t.k.tmux("set -wg automatic-rename off");
    t.k.tmux("rename-window -t kob KOB-WINDOW");
    t.k.tmux("set -g allow-rename on");
    t.k.tmux("set -g set-clipboard on");
    t.k.tmux("set -g allow-passthrough on");
    t.k.tmux("set -g focus-events on");
    t.k.tmux("pipe-pane -O -t kob " + sh_quote("cat > " + sh_quote(t.k.path("drawn.bin"))));
    std::string modes = pane_modes(t.k);
    std::string buffers = tmux_lines(t.k, "list-buffers");
    for (auto &c : cases) {
        t.reset();
        t.peer.send_bytes("\r\n" + c.bytes);
        std::string shown = c.shown;
        vram_image v = t.k.vram_until(
            [&](const vram_image &v) { return v.row_text(2).find(shown) != std::string::npos; });
        EXPECT_NE(v.row_text(2).find(shown), std::string::npos) << c.what << ": " << v.row_text(2);
        EXPECT_TRUE(t.k.shows(shown)) << c.what;
        EXPECT_EQ(pane_modes(t.k), modes) << c.what;
        EXPECT_EQ(tmux_lines(t.k, "list-buffers"), buffers) << c.what;
    }
    EXPECT_EQ(t.peer.read_data(0), ""); // no report was answered
    t.k.keys("y");
    EXPECT_EQ(t.peer.read_data(1), "y");
    // What kob wrote to the pane: drawing only, with none of the sequences above in it.
    t.k.tmux("pipe-pane -t kob");
    std::string drawn = read_file(t.k.path("drawn.bin"));
    EXPECT_GT(drawn.size(), 0u);
    for (const char *bad : {"\x1b]", "\x1bP", "\x1bk", "\x1b[?1049", "\x1b[?47", "\x1b[?1000",
                            "\x1b[?2004", "\x1b[c", "\x1b[6n", "\x1b[8;5;5t", "PWNED-PASS\x07"})
        EXPECT_EQ(drawn.find(bad), std::string::npos) << "passed on: " << bad + 1;
    t.end();
}

} // namespace
