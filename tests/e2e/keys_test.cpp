// The user's terminal as each family of terminals sends its keys: kob runs with TERM of
// that family, the pane gets the family's raw bytes (send-keys -H), and the host gets the
// PC-9801 keys they stand for, and nothing of what is no key (replies, strings, reports).
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct family_case {
    const char *term;
    std::string bytes; // what the terminal sends, key-pad mode off in kob
    std::string host;  // what the host gets for it
    std::string f1;    // the family's F1, which ends kob
};

const family_case FAMILIES[] = {
    // SHIFT+Up, SHIFT+F6, a colour reply, modifyOtherKeys CTRL+i.
    {"xterm", "\x1b[1;2A\x1b[17;2~\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[27;5;105~", "\x10\xa0\x09",
     "\x1bOP"},
    // SHIFT+Page Up, SHIFT+F6 (F16), SHIFT+Up, SHIFT+Delete, a DCS reply.
    {"rxvt-unicode", "\x1b[5$\x1b[29~\x1b[a\x1b[3$\x1bP1$r0m\x1b\\", "\x0e\xa0\x10\x7f",
     "\x1b[11~"},
    // SHIFT+F10 (F20), the keypad's 5, back-tab, Home.
    {"linux", "\x1b[34~\x1b[G\x1b\t\x1b[1~",
     "\x9c"
     "5\x09\x0c",
     "\x1b[[A"},
    // st's Delete outside keypad mode is no F1; End is no PC-9801 key.
    {"st-256color", "\x1b[P\x1b[4~\x1b[3~", "\x7f\x7f", "\x1bOP"},
    // The keypad's / and Num Lock (no F2, no F1), SHIFT+F8 (F18).
    {"putty", "\x1bOQ\x1bOP\x1b[32~", "/\x9e", "\x1b[11~"},
    // SCO function keys: SHIFT+F6, Page Down, Page Up.
    {"putty-sco", "\x1b[d\x1b[G\x1b[I", "\xa0\x10\x0e", "\x1b[M"},
    // The keypad's 5, a focus report, SHIFT+F8.
    {"vte-256color", "\x1b[E\x1b[I\x1b[19;2~", "5\x9e", "\x1bOP"},
    // SHIFT+F9, SHIFT+Home.
    {"konsole", "\x1b[20;2~\x1b[1;2H", "\x9d\x0c", "\x1bOP"},
    // CSI u CTRL+i, a graphics reply, a SHIFT key alone.
    {"kitty", "\x1b[105;5u\x1b_Gi=1;OK\x1b\\\x1b[57441u", "\x09", "\x1bOP"},
    // A win32-input-mode record, SHIFT+F10.
    {"ms-terminal", "\x1b[65;30;97;1;0;1_\x1b[21;2~", "\x9c", "\x1bOP"},
    // Up in application mode, a bracketed paste.
    {"tmux-256color", "\x1bOA\x1b[200~x\x1b[201~", "\x10x", "\x1bOP"},
    {"screen", "\x1bOB\x1b[6~", "\x0e\x10", "\x1bOP"},
};

std::string hex(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02x ", c);
        out += h;
    }
    return out;
}

// One session: kob or kob-fmr with TERM, the bytes typed, what the host got, the exit.
void type_in(const char *program, int ready_row, const family_case &c) {
    SCOPED_TRACE(std::string(program) + " " + c.term);
    if (std::system(("infocmp " + std::string(c.term) + " >/dev/null 2>&1").c_str()) != 0) {
        ADD_FAILURE() << "no terminfo entry " << c.term << " (ncurses-term)";
        return;
    }
    line_peer peer;
    kob_session k;
    k.program = program;
    k.start({peer.name()}, {std::string("TERM=") + c.term});
    ASSERT_TRUE(peer.accept_line());
    ASSERT_TRUE(k.vram_until([&](const vram_image &v) { return v.cursor_row == ready_row; }).ok());
    k.tmux("send-keys -t kob -H " + hex(c.bytes + "z"));
    EXPECT_EQ(hex(peer.read_data(c.host.size() + 1)), hex(c.host + "z"));
    k.tmux("send-keys -t kob -H " + hex(c.f1));
    EXPECT_EQ(k.exit_status(), 0);
}

TEST(TerminalFamilies, KeysReachTheHostAndNothingElseDoes) {
    for (const family_case &c : FAMILIES)
        type_in("kob", 20, c);
}

// The FM-R keyboard in scan-code mode: SHIFT+F6, SHIFT+Page Up (PREV: CTRL+P), the keypad
// comma (the comma key), SHIFT+Up.
TEST(TerminalFamilies, TheFmrKeyboardToo) {
    const family_case cases[] = {
        {"rxvt-unicode", "\x1b[29~\x1b[5$\x1bOl\x1b[a\x1b]11;rgb:0/0/0\x07", "\xa0\x10,\x10",
         "\x1b[11~"},
        {"xterm-256color", "\x1b[17;2~\x1b[5;2~\x1bOl\x1b[1;2A", "\xa0\x10,\x10", "\x1bOP"},
    };
    for (const family_case &c : cases)
        type_in("kob-fmr", 19, c);
}

} // namespace
