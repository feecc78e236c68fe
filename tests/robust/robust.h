// What the robustness tests share, on top of the end-to-end session (tests/e2e/session.h).
//
//   tmux_query      a tmux format of the pane (#{pane_title}, #{alternate_on}, ...)
//   tmux_lines      the output of a tmux command, e.g. list-buffers
//   reset_screen    the reset a host draws with what kob understands; same_reset_screen
//   status_of       the status field of a snapshot that may not have come
//   on_tcp_line     kob in a pane on a TCP host of the test's own, banner drawn
#pragma once
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

inline std::string tmux_lines(const kob_session &k, const std::string &args) {
    std::string out = k.path("tmux.out");
    std::system(
        ("tmux -S " + sh_quote(k.sock) + " " + args + " > " + sh_quote(out) + " 2>/dev/null")
            .c_str());
    return read_file(out);
}

inline std::string tmux_query(const kob_session &k, const std::string &format) {
    std::string s = tmux_lines(k, "display-message -p -t kob " + sh_quote(format));
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// The reset a host draws with what kob understands: G0 ASCII, SI, plain rendition, the
// whole screen as region, replace mode, cursor keys plain; then one graphic byte, which a
// first byte of a two-byte character left pending by earlier bytes takes as its second (kob
// carries such a byte across sequences, as the terminals it follows did); then the screen
// erased, the cursor home and the text of this reset, numbered so that one reset's screen
// is never taken for another's.
constexpr const char *RESET_TEXT = "RESET-SCREEN-OK-";
inline std::string reset_text(int n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", n % 1000);
    return RESET_TEXT + std::string(digits);
}
inline std::string reset_screen(int n, const char *absorber = "X") {
    return std::string("\x1b(B\x0f\x1b[m\x1b[r\x1b[4l\x1b[?1l") + absorber + "\x1b[2J\x1b[H" +
           reset_text(n);
}

// Two reset screens that differ only in their numbers.
inline bool same_reset_screen(const vram_image &a, const vram_image &b) {
    if (!a.ok() || !b.ok() || a.cursor_col != b.cursor_col || a.cursor_row != b.cursor_row)
        return false;
    size_t row = size_t(a.cols) * 2, digits = std::strlen(RESET_TEXT) * 2;
    // Row 1: the codes up to the number, and after it; the attributes whole.
    return a.plane1.compare(row, digits, b.plane1, row, digits) == 0 &&
           a.plane1.compare(row + digits + 6, std::string::npos, b.plane1, row + digits + 6,
                            std::string::npos) == 0 &&
           a.plane2.compare(row, std::string::npos, b.plane2, row, std::string::npos) == 0;
}

// The status field, or 40 '?' for an image that did not come.
inline std::string status_of(const vram_image &v) {
    return v.ok() ? v.status() : std::string(40, '?');
}

struct on_tcp_line {
    line_peer peer;
    kob_session k;
    explicit on_tcp_line(std::vector<std::string> words, std::vector<std::string> env = {}) {
        words.push_back(peer.name());
        k.start(words, env);
        EXPECT_TRUE(peer.accept_line());
        EXPECT_EQ(k.vram_until([](const vram_image &v) { return v.cursor_row == 20; }).cursor_row,
                  20);
    }
    // The reset screen drawn and in the snapshot.
    int resets = 0;
    vram_image reset(const char *absorber = "X") {
        int n = resets++;
        peer.send_bytes(reset_screen(n, absorber));
        return k.vram_until([&](const vram_image &v) {
            return v.row_text(1) == reset_text(n) && v.cursor_row == 1;
        });
    }
    // F1 ends kob, with status 0 and the user's terminal as kob found it.
    void end() {
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
        EXPECT_EQ(read_file(k.path("stty.after")), read_file(k.path("stty.before")));
    }
};
