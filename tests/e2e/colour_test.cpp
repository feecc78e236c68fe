// The host's colours (-C): ls --color and vim with syntax on, on a pty: line with
// TERM=kob-color, against the same programs in a plain tmux pane with the same TERM. Cell by
// cell, the colour that the user's terminal shows through kob is the colour that tmux shows,
// in the machine's eight: a foreground as itself, the default as kob's normal colour, a
// background as reverse video in that colour.
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cwchar>

namespace {

// One cell as tmux shows it: the character, its colours (-1 the default) and reverse.
struct shown_cell {
    std::string ch;
    int fg = -1, bg = -1;
    bool reverse = false;
};
using shown_rows = std::vector<std::vector<shown_cell>>;

// tmux capture-pane -e of a pane: rows of cells, wide characters as one cell followed by
// an empty one. The SGR values are read as tmux writes them.
shown_rows capture_cells(const kob_session &k, const std::string &target) {
    std::string out = k.path("cells.txt");
    std::system(("tmux -S " + sh_quote(k.sock) + " capture-pane -p -e -N -t " + target + " > " +
                 sh_quote(out) + " 2>/dev/null")
                    .c_str());
    std::string text = read_file(out);
    shown_rows rows(1);
    shown_cell pen;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = uint8_t(text[i]);
        if (b == '\n') {
            rows.emplace_back();
            ++i;
        } else if (b == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find_first_not_of("0123456789;", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') {
                std::vector<int> v;
                std::string params = text.substr(i + 2, end - i - 2);
                size_t at = 0;
                do {
                    size_t semi = params.find(';', at);
                    std::string one =
                        params.substr(at, semi == std::string::npos ? semi : semi - at);
                    v.push_back(one.empty() ? 0 : std::atoi(one.c_str()));
                    at = semi == std::string::npos ? semi : semi + 1;
                } while (at != std::string::npos);
                for (size_t j = 0; j < v.size(); ++j) {
                    int n = v[j];
                    if (n == 0)
                        pen.fg = pen.bg = -1, pen.reverse = false;
                    else if (n == 7)
                        pen.reverse = true;
                    else if (n == 27)
                        pen.reverse = false;
                    else if (n >= 30 && n <= 37)
                        pen.fg = n - 30;
                    else if (n >= 90 && n <= 97)
                        pen.fg = n - 90;
                    else if (n == 39)
                        pen.fg = -1;
                    else if (n >= 40 && n <= 47)
                        pen.bg = n - 40;
                    else if (n >= 100 && n <= 107)
                        pen.bg = n - 100;
                    else if (n == 49)
                        pen.bg = -1;
                    else if ((n == 38 || n == 48) && j + 2 < v.size() && v[j + 1] == 5) {
                        (n == 38 ? pen.fg : pen.bg) = v[j + 2] % 8;
                        j += 2;
                    }
                }
            }
            i = end + 1;
        } else {
            size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            shown_cell c = pen;
            c.ch = text.substr(i, n);
            wchar_t w = 0;
            std::mbtowc(&w, c.ch.c_str(), c.ch.size());
            rows.back().push_back(c);
            if (wcwidth(w) == 2) rows.back().push_back({"", c.fg, c.bg, c.reverse});
            i += n;
        }
    }
    return rows;
}

// What kob shows for a cell that tmux shows so: the colour (ANSI numbering, as the user's
// terminal gets it) and whether it is reverse. normal and reverse are kob's own colours. A
// background shows as reverse in its colour; under reverse, which swaps it back, as text in
// its colour.
struct kob_look {
    int colour;
    bool reverse;
};
kob_look expected(const shown_cell &c, int normal, int reverse) {
    if (c.bg > 0) return {c.bg, !c.reverse};
    if (c.reverse) return {c.fg >= 0 ? c.fg : reverse, true};
    return {c.fg >= 0 ? c.fg : normal, false};
}

// The cells of rows first.. of kob's pane against rows 0.. of the plain pane: the same
// characters, and where one shows, the expected colour; reverse alike everywhere. The
// first difference, described, or "".
std::string compare(const shown_rows &kob, int first, const shown_rows &plain, int lines,
                    int normal, int reverse, int *coloured) {
    *coloured = 0;
    for (int r = 0; r < lines; ++r) {
        const auto empty = std::vector<shown_cell>{};
        const auto &kr = size_t(first + r) < kob.size() ? kob[size_t(first + r)] : empty;
        const auto &pr = size_t(r) < plain.size() ? plain[size_t(r)] : empty;
        for (size_t c = 0; c < 80; ++c) {
            shown_cell blank{" "};
            const shown_cell &p = c < pr.size() ? pr[c] : blank;
            shown_cell kc = c < kr.size() ? kr[c] : blank;
            kob_look want = expected(p, normal, reverse);
            std::string where =
                "row " + std::to_string(r) + " column " + std::to_string(c) + " '" + p.ch + "': ";
            if (kc.ch != p.ch) return where + "kob shows '" + kc.ch + "'";
            bool visible = p.ch != " " && !p.ch.empty();
            if (want.reverse != kc.reverse)
                return where + "reverse differs: tmux fg " + std::to_string(p.fg) + " bg " +
                       std::to_string(p.bg) + (p.reverse ? " reverse" : "") + ", kob fg " +
                       std::to_string(kc.fg) + (kc.reverse ? " reverse" : "");
            if ((visible || want.reverse) && kc.fg != want.colour)
                return where + "colour " + std::to_string(kc.fg) + ", want " +
                       std::to_string(want.colour);
            if (visible && (p.fg >= 0 || p.bg > 0)) ++*coloured;
        }
    }
    return "";
}

// Keys typed into both panes, and a text that the plain pane shows once they are acted on.
struct colour_step {
    const char *keys, *shown;
};
struct colour_case {
    const char *what;
    std::string command;            // run in the session's folder, with TERM=kob-color
    std::vector<colour_step> steps; // the first with no keys: the program's first screen
};

void run_colour_case(const colour_case &c, const char *program) {
    SCOPED_TRACE(std::string(program) + ": " + c.what);
    kob_session k;
    k.program = program;
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string prepare = read_file(std::string(KOB_SOURCE_DIR) + "/tests/e2e/colour_tree.sh");
    ASSERT_FALSE(prepare.empty());
    ASSERT_EQ(std::system(("cd " + sh_quote(k.dir) + " && sh " + KOB_SOURCE_DIR +
                           "/tests/e2e/colour_tree.sh")
                              .c_str()),
              0);
    std::string env = "env -u LS_COLORS LC_ALL=C.UTF-8 ";
    k.start({"-C", "pty:exec " + env + c.command}, {"LC_ALL=C.UTF-8"});
    k.tmux("new-session -d -s plain -x 80 -y 24 -c " + sh_quote(k.dir) + " " +
           sh_quote("exec " + env + "TERM=kob-color TERMINFO=" + KOB_BINARY_DIR + "/terminfo " +
                    c.command));
    bool pc98 = std::string(program) == "kob";
    int first = pc98 ? 1 : 0;
    // kob's normal colour: green on the PC-9801, cyan on the FM-R; reverse cyan on both.
    int normal = pc98 ? 2 : 6, reverse = 6;
    for (const colour_step &step : c.steps) {
        const char *keys = step.keys;
        if (*keys) {
            k.keys(keys);
            k.tmux(std::string("send-keys -t plain ") + keys);
        }
        std::string out = k.path("plain.txt");
        std::string plain_text = "tmux -S " + sh_quote(k.sock) + " capture-pane -p -t plain > " +
                                 sh_quote(out) + " 2>/dev/null";
        EXPECT_TRUE(wait_until([&] {
            std::system(plain_text.c_str());
            return ("\n" + read_file(out)).find(step.shown) != std::string::npos;
        })) << "the plain pane after '"
            << keys << "':\n"
            << read_file(out);
        std::string diff;
        int coloured = 0;
        bool same = wait_until([&] {
            shown_rows plain = capture_cells(k, "plain");
            diff = compare(capture_cells(k, "kob"), first, plain, 24, normal, reverse, &coloured);
            return diff.empty() && coloured > 0;
        });
        EXPECT_TRUE(same) << "after '" << keys << "': " << diff << " (" << coloured
                          << " coloured cells)";
    }
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

const colour_case CASES[] = {
    {"ls --color",
     "sh -c 'clear; ls --color=auto -F tree tree/sub; exec sleep 1000'",
     {{"", "tree/sub:"}}},
    {"ls --color, a long listing",
     "sh -c 'clear; ls --color=always -l -g -G --time-style=+ tree; exec sleep 1000'",
     {{"", "song.ogg"}}},
    {"vim, syntax on",
     "vim -n -u NONE -N -c 'syntax on' -c 'set nu ls=2 hls' tree/prog.c",
     {{"", "hello, world"},
      {"/ret Enter", "\n/ret"},
      {"v j j", "-- VISUAL --"},
      {"Escape ':set nonu' Enter", "\n#include <stdio.h>"}}},
};

TEST(HostColours, LsAndVimLookAsInAPlainPane) {
    for (auto &c : CASES)
        run_colour_case(c, "kob");
}

TEST(HostColours, TheFmrShowsThemToo) {
    run_colour_case(CASES[0], "kob-fmr");
    run_colour_case(CASES[2], "kob-fmr");
}

} // namespace
