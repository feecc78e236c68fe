// The JIS X0212 table of the PC-9801 font, and its search.
#include "console/pc98/text_screen.h"
#include "console/pc98/x0212_table.h"

#include <gtest/gtest.h>

namespace {

TEST(X0212Table, TheStatedFacts) {
    ASSERT_EQ(PC98_X0212_PAIRS, 269);
    EXPECT_EQ(pc98_x0212_table[0][0], 0x3029);
    EXPECT_EQ(pc98_x0212_table[0][1], 0x792D);
    EXPECT_EQ(pc98_x0212_table[268][0], 0x6C56);
    EXPECT_EQ(pc98_x0212_table[268][1], 0x7C6D);
    int per_row[4] = {};
    int outside = 0;
    for (int i = 0; i < PC98_X0212_PAIRS; ++i) {
        if (i > 0) {
            // Strictly less, so the keys ascend and no code appears twice; the count of hits in
            // the search test relies on that.
            EXPECT_LT(pc98_x0212_table[i - 1][0], pc98_x0212_table[i][0]) << i;
        }
        uint16_t pc98 = pc98_x0212_table[i][1];
        // The high byte is the row: 0x792D gives 0x79 and counts in per_row[0].
        int row = pc98 >> 8;
        if (row >= 0x79 && row <= 0x7C) {
            ++per_row[row - 0x79];
        } else {
            ++outside;
            EXPECT_EQ(pc98_x0212_table[i][0], 0x5841);
            EXPECT_EQ(pc98, 0x5B5B);
        }
    }
    // With the one outside, these add up to the table: 75 + 77 + 56 + 60 + 1 = 269.
    EXPECT_EQ(per_row[0], 75);
    EXPECT_EQ(per_row[1], 77);
    EXPECT_EQ(per_row[2], 56);
    EXPECT_EQ(per_row[3], 60);
    EXPECT_EQ(outside, 1);
}

TEST(X0212Table, SearchFindsEveryPairAndNothingElse) {
    int found = 0;
    // The counter is wider than the code, since a uint16_t would wrap at 0xFFFF and never end the
    // loop.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        uint16_t got = pc98_x0212_lookup(uint16_t(code));
        if (got != PC98_GETA) ++found;
    }
    // A miss returns PC98_GETA, so this total, with each pair found below, leaves no room for a
    // stray hit.
    EXPECT_EQ(found, PC98_X0212_PAIRS);
    for (int i = 0; i < PC98_X0212_PAIRS; ++i)
        EXPECT_EQ(pc98_x0212_lookup(pc98_x0212_table[i][0]), pc98_x0212_table[i][1]);
}

} // namespace
