#include "testsupport/trelAllocWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

TEST(trelAllocWatch, PeakGrowthCountsBlocksLiveAtOnce)
{
    if (!trelAllocWatch::Available())
        GTEST_SKIP() << "needs the sanitizer build";
    trelAllocWatch watch;
    for (int i = 0; i < 4; ++i) {
        auto block = std::make_unique<char[]>(200000); // one at a time
        block[0] = 1;
    }
    EXPECT_GE(watch.PeakGrowth(), 200000u);
    EXPECT_LT(watch.PeakGrowth(), 400000u);
    std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < 4; ++i)
        kept.push_back(std::make_unique<char[]>(200000));
    EXPECT_GE(watch.PeakGrowth(), 800000u);
    kept.clear();
    watch.Reset();
    EXPECT_LT(watch.PeakGrowth(), 200000u);
}
