// The pseudo-terminals kob makes, as programs see them: BS erases in canonical mode; a
// program that reads nothing stops neither kob's screen nor F1.
#include "tests/e2e/session.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(PtyTerminal, BackspaceErasesInCanonicalMode) {
    // A program on a pty: line, and the user's own shell behind aux.
    struct line_case {
        std::vector<std::string> words;
        std::string typed_first; // what the user types before the test line
    };
    const line_case cases[] = {
        {{"pty:sh -c 'read x; echo \"[$x] has ${#x}\"; exec sleep 1000'"}, ""},
        {{}, "read x; echo \"[$x] has ${#x}\""},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.words.empty() ? "aux" : c.words[0]);
        kob_session k;
        k.start(c.words, {"SHELL=/bin/sh"}, "env -u KOBAUX");
        if (!c.typed_first.empty()) {
            k.literal(c.typed_first);
            k.keys("Enter");
        }
        k.literal("abc");
        k.keys("BSpace");
        k.literal("d");
        k.keys("Enter");
        // The length counts: a BS that reached the program would also show as [abd].
        EXPECT_TRUE(k.shows("[abd] has 3")) << k.text();
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
}

// On a utf-8 line BS takes back a whole character: what the program reads has no half of it.
TEST(PtyTerminal, BackspaceErasesAWholeCharacterOnAUtf8Line) {
    kob_session k;
    k.start({"-u", "pty:sh -c 'read x; printf \"[%s] bytes \" \"$x\"; printf %s \"$x\" | wc -c; "
                   "exec sleep 1000'"},
            {"LC_ALL=C.UTF-8"});
    k.literal("日本");
    k.keys("BSpace");
    k.literal("d");
    k.keys("Enter");
    EXPECT_TRUE(k.shows("[日d] bytes 4")) << k.text();
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// True when the screen's last three lines are the program's "tick" lines: with local echo
// every byte that the line takes shows as an x, so none for three ticks means a full line.
bool ticks_alone(const std::string &screen) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = screen.find('\n', from)) != std::string::npos; from = nl + 1)
        if (nl > from) lines.push_back(screen.substr(from, nl - from));
    if (lines.size() < 4) return false;
    for (size_t i = lines.size() - 3; i < lines.size(); ++i)
        if (lines[i].rfind("tick ", 0) != 0) return false;
    return true;
}

// A paste into a program that reads none of it fills the line (a pty takes about 20 KB).
// The program's output goes on showing meanwhile, and F1, typed behind the paste, ends kob.
TEST(PtyTerminal, AProgramThatReadsNothingKeepsItsScreenAndF1Leaves) {
    kob_session k;
    k.start({"-b", "pty:sh -c 'stty -icanon -echo; i=0; while :; do i=$((i+1)); "
                   "echo tick $i; sleep 0.2; done'"});
    ASSERT_TRUE(k.shows("tick 2")) << k.text();
    std::ofstream(k.path("paste.txt")) << std::string(32000, 'x');
    k.tmux("load-buffer " + sh_quote(k.path("paste.txt")));
    k.tmux("paste-buffer -t kob");
    EXPECT_TRUE(wait_until([&] { return ticks_alone(k.text()); }, 60000)) << k.text();
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

} // namespace
