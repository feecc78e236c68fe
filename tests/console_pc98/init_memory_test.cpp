// The start without memory for the transcript: a program of its own, since the console
// keeps the transcript storage once it has it.
#include "platform/far/far.h"
#include "term/term.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

TEST(InitMemory, FailsWithoutTheTranscriptAndSucceedsLater) {
    far_set_limit(0);
    EXPECT_FALSE(term_init());
    far_set_limit(19200); // the first block of the two
    EXPECT_FALSE(term_init());
    far_set_limit(UINT32_MAX);
    EXPECT_TRUE(term_init());
    EXPECT_TRUE(term_init()); // a new start finds the storage it has
}

} // namespace
