// KOBFARMEM caps far memory when read at the first far call (this program makes no other).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/far/far.h"

TEST(FarEnvironment, KobfarmemIsTheLimitFromTheFirstUse) {
    setenv("KOBFARMEM", "5000", 1);
    far_ptr a = far_alloc(4000);
    ASSERT_FALSE(far_null(a));
    EXPECT_TRUE(far_null(far_alloc(1001)));
    far_ptr b = far_alloc(1000);
    EXPECT_FALSE(far_null(b));
    far_free(a);
    far_free(b);
}
