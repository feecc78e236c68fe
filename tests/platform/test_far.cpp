// Far memory: blocks as segments, bounds, sharing, the limit.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/far/far.h"

// Drives the far allocator through far_ptr values, a segment plus an offset, which far_addr and
// far_span turn into ordinary pointers, or nullptr once the range leaves the block or the block is
// gone. The free count and the limit outlive a single test, so counts are compared with a starting
// value and a changed limit is put back.
TEST(Far, BlocksAreSegmentsWithBoundedOffsets) {
    far_ptr a = far_alloc(100), b = far_alloc(65535);
    ASSERT_FALSE(far_null(a));
    ASSERT_FALSE(far_null(b));
    EXPECT_NE(a.seg, b.seg);
    EXPECT_EQ(a.off, 0);
    EXPECT_LT(a.seg, FAR_CODE_SEGMENT);
    uint8_t *p = far_addr(a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0); // handed out cleared
    EXPECT_EQ(far_span(a, 100), p);
    // 40 + 60 ends exactly at the block's 100 bytes; one byte more is refused whole, not
    // shortened.
    EXPECT_EQ(far_span(far_ptr{40, a.seg}, 60), p + 40);
    EXPECT_EQ(far_span(far_ptr{40, a.seg}, 61), nullptr);
    EXPECT_EQ(far_addr(far_ptr{100, a.seg}), nullptr);
    EXPECT_NE(far_span(far_ptr{65534, b.seg}, 1), nullptr);

    uint32_t frees = far_frees();
    far_free(a);
    EXPECT_EQ(far_frees(), frees + 1);
    EXPECT_EQ(far_addr(a), nullptr);
    far_free(a); // a second free of the same pointer is ignored
    EXPECT_EQ(far_frees(), frees + 1);
    far_free(b);
    EXPECT_EQ(far_addr(far_ptr{}), nullptr);
}

TEST(Far, SizesOutsideOneSegmentAreRefused) {
    EXPECT_TRUE(far_null(far_alloc(0)));
    EXPECT_TRUE(far_null(far_alloc(65536)));
}

TEST(Far, SharedMemoryIsNeverFreedByFarFree) {
    static uint8_t mine[16] = {7};
    far_ptr s = far_share(mine, sizeof mine);
    ASSERT_FALSE(far_null(s));
    EXPECT_EQ(far_addr(s), mine);
    uint32_t frees = far_frees();
    // Neither counted nor unmapped: only far_unshare ends the mapping.
    far_free(s);
    EXPECT_EQ(far_frees(), frees);
    EXPECT_EQ(far_addr(s), mine);
    far_unshare(s);
    EXPECT_EQ(far_addr(s), nullptr);
}

TEST(Far, LimitCountsWhatIsHandedOutAndNotYetFreed) {
    far_set_limit(1000);
    far_ptr a = far_alloc(600);
    ASSERT_FALSE(far_null(a));
    // 600 + 401 passes 1000 by one, while 400 fills it exactly.
    EXPECT_TRUE(far_null(far_alloc(401)));
    far_ptr b = far_alloc(400);
    EXPECT_FALSE(far_null(b));
    far_free(a);
    far_ptr c = far_alloc(600);
    EXPECT_FALSE(far_null(c));
    far_set_limit(100); // below what is out already: nothing more
    EXPECT_TRUE(far_null(far_alloc(1)));
    far_free(b);
    far_free(c);
    // Otherwise later allocations in this process would still meet the limit of 100.
    far_set_limit(UINT32_MAX);
}
