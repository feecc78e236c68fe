// What the robustness tests share, on top of the end-to-end session (tests/e2e/session.h).
//
//   tmux_query      a tmux format of the pane (#{pane_title}, #{alternate_on}, ...)
//   tmux_lines      the output of a tmux command, e.g. list-buffers
//   RESET_SCREEN    the reset a host draws with what kob understands, and its text
//   on_tcp_line     kob in a pane on a TCP host of the test's own, banner drawn
#pragma once
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

inline std::string tmux_lines(const kob_session &k, const std::string &args) {
    std::string out = k.path("tmux.out");
    std::system(("tmux -S " + sh_quote(k.sock) + " " + args + " > " + sh_quote(out) +
                 " 2>/dev/null").c_str());
    return read_file(out);
}

inline std::string tmux_query(const kob_session &k, const std::string &format) {
    std::string s = tmux_lines(k, "display-message -p -t kob " + sh_quote(format));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// G0 ASCII, SI, plain rendition, the whole screen as region, replace mode, cursor keys
// plain, the screen erased, the cursor home, then a text of its own.
constexpr const char *RESET_TEXT = "RESET-SCREEN-OK";
inline std::string reset_screen() {
    return std::string("\x1b(B\x0f\x1b[m\x1b[r\x1b[4l\x1b[?1l\x1b[2J\x1b[H") + RESET_TEXT;
}

struct on_tcp_line {
    line_peer peer;
    kob_session k;
    explicit on_tcp_line(std::vector<std::string> words, std::vector<std::string> env = {}) {
        words.push_back(peer.name());
        k.start(words, env);
        EXPECT_TRUE(peer.accept_line());
        EXPECT_TRUE(k.vram_until([](const vram_image &v) { return v.cursor_row == 20; }).ok());
    }
    // The reset screen drawn and in the snapshot.
    vram_image reset() {
        peer.send_bytes(reset_screen());
        return k.vram_until([](const vram_image &v) {
            return v.row_text(1) == RESET_TEXT && v.cursor_row == 1;
        });
    }
    // F1 ends kob, with status 0 and the user's terminal as kob found it.
    void end() {
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    }
};
