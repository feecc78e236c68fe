// Local texts go through the decoder like received text.
#include "tests/term/script.h"

#include "term/console.h"

#include <gtest/gtest.h>

namespace {

void expect_holds(const std::vector<expect> &want) {
    for (const std::string &f : emu_check(want))
        ADD_FAILURE() << f;
}

TEST(LocalOutput, EmptyTextChangesNothing) {
    emu_reset();
    emu_feed("ab");
    std::string before = emu_snapshot();
    term_puts("");
    EXPECT_EQ(emu_snapshot(), before);
}

TEST(LocalOutput, WrapsAndScrollsIntoTheTranscript) {
    emu_reset();
    emu_feed(cup(24, 75));
    term_puts("0123456789");
    expect_holds({text(23, 74, "012345"), text(24, 0, "6789"), transcript(1)});
    term_newline();
    expect_holds(
        {text(22, 74, "012345"), row(23, "6789"), row(24, ""), cursor(24, 0), transcript(2)});
}

TEST(LocalOutput, NewlineIsCrLfWhatever_lf_after_cr) {
    emu_reset(CODING_JUNET, true);
    emu_feed("abc");
    term_newline();
    expect_holds({cursor(2, 0)});
    term_puts("x\ry"); // term_puts does not add the line feed of lf_after_cr
    expect_holds({row(2, "y"), cursor(2, 1)});
}

TEST(LocalOutput, ContinuesWhatTheHostLeft) {
    emu_reset();
    emu_feed("bc\r" CSI "4h");
    term_puts("a");
    expect_holds({row(1, "abc")}); // insert mode left on

    emu_reset();
    emu_feed(ESC "$B");
    term_puts("$\"");
    expect_holds({wide(1, 0, 0x2422)}); // a designation left in force

    emu_reset();
    emu_feed("abc" CSI);
    term_puts("2Dx");
    expect_holds({row(1, "axc")}); // a sequence left open takes the first bytes
}

TEST(LocalOutput, AsciiInEveryCoding) {
    for (uint8_t coding : {CODING_JUNET, CODING_EUC, CODING_SJIS}) {
        emu_reset(coding);
        term_puts("Hello, \\world~");
        expect_holds({row(1, "Hello, <FC00>world~")});
    }
}

} // namespace
