/*
 * Drives trelTimer with a fake clock that the test sets by hand, then checks that the real
 * monotonic clock never goes back.
 */
#include "foundation/trelTimer.h"

#include <gtest/gtest.h>

namespace {

int64_t g_now = 0;
int64_t FakeClock()
{
    return g_now;
}

TEST(TimerTest, AccumulatesStretches)
{
    g_now = 1000;
    trelTimer timer(&FakeClock);
    EXPECT_EQ(0, timer.GetElapsedTicks());
    timer.Start();
    g_now = 1500;
    timer.Start(); // running: not restarted
    g_now = 3000;
    timer.Stop();
    // Counted from 1000 to 3000, because the second Start at 1500 did not move the start.
    EXPECT_EQ(2000, timer.GetElapsedTicks());
    g_now = 10000; // stopped time does not count
    timer.Start();
    g_now = 10250;
    EXPECT_EQ(2250, timer.GetElapsedTicks()); // read while running
    g_now = 10500;
    timer.Stop();
    EXPECT_EQ(2500, timer.GetElapsedTicks());
    g_now += 1000000000;
    // The clock moved only after Stop, so the total stays 2500 ticks, which is 2500 / 1e9 seconds.
    EXPECT_DOUBLE_EQ(2.5e-6, timer.GetElapsedSeconds());
    timer.Reset();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(0, timer.GetElapsedTicks());
}

TEST(TimerTest, MonotonicClockAdvances)
{
    trelTimer timer;
    timer.Start();
    int64_t first = timer.GetElapsedTicks();
    EXPECT_GE(first, 0);
    EXPECT_GE(timer.GetElapsedTicks(), first);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
}

} // namespace
