#include "testsupport/trelAllocWatch.h"

#include <gtest/gtest.h>

#include <memory>

TEST(trelAllocWatch, SeesLargeAllocations)
{
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(trelAllocWatch::Available());
#endif
    if (!trelAllocWatch::Available())
        GTEST_SKIP() << "needs the sanitizer build";
    trelAllocWatch watch;
    auto block = std::make_unique<char[]>(300000);
    block[0] = 1;
    EXPECT_GE(watch.Largest(), 300000u);
    watch.Reset();
    EXPECT_LT(watch.Largest(), 300000u);
}
