// The pseudo-terminals kob makes, as programs in canonical mode see them: BS erases.
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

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

} // namespace
