#include "platform/trelLocalPortRange.h"

#include <gtest/gtest.h>

TEST(LocalPortRange, ThePortsHandedOutAreTheRangeLessTheReservedOnes)
{
    trelLocalPortRange range;
    ASSERT_TRUE(range.Parse("32768\t60999\n", "40000,50000-50010\n"));
    EXPECT_EQ(range.First(), 32768u);
    EXPECT_EQ(range.Last(), 60999u);
    struct Case {
        uint32_t port;
        bool handedOut;
    } cases[] = {{32767, false}, {32768, true}, {39999, true}, {40000, false}, {40001, true},  {50000, false},
                 {50010, false}, {50011, true}, {60999, true}, {61000, false}, {20000, false}, {30000, false}};
    for (const Case& c : cases)
        EXPECT_EQ(range.HandsOut(c.port), c.handedOut) << c.port;

    // No reservation (the file holds a bare line end), and entries that
    // cannot be read are left out.
    ASSERT_TRUE(range.Parse("1024 65535", "\n"));
    EXPECT_TRUE(range.HandsOut(40000));
    ASSERT_TRUE(range.Parse("1 65535", "x,40000,9-3,\n"));
    EXPECT_FALSE(range.HandsOut(40000));
    EXPECT_TRUE(range.HandsOut(5));

    // A range that cannot be read hands out nothing.
    for (const char* bad : {"", "32768", "60999 32768", "a b", "32768 70000", "32768 60999 5"}) {
        EXPECT_FALSE(range.Parse(bad, "")) << bad;
        EXPECT_FALSE(range.HandsOut(40000)) << bad;
    }
}

TEST(LocalPortRange, TheRunningSystemsRangeIsRead)
{
    trelLocalPortRange range;
    ASSERT_TRUE(range.Read());
    EXPECT_LE(range.First(), range.Last());
    EXPECT_GT(range.First(), 0u);
}
