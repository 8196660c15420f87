// The workers' wake signal: a set that nobody waits for yet is kept for the
// next wait and taken by it alone, and under two threads handing the turn
// back and forth no wake-up is lost.
#include "network/trelWakeSignal.h"

#include <gtest/gtest.h>

#include <thread>

TEST(trelWakeSignal, ASetIsKeptUntilOneWaitTakesItAndAnUnsetWaitTimesOut)
{
    trelWakeSignal signal;
    EXPECT_FALSE(signal.Wait(0));
    EXPECT_FALSE(signal.Wait(5));
    signal.Set();
    signal.Set(); // an auto-reset signal counts nothing
    EXPECT_TRUE(signal.Wait(0));
    EXPECT_FALSE(signal.Wait(0));
}

TEST(trelWakeSignal, TwoThreadsHandingTheTurnBackAndForthLoseNoWakeUp)
{
    // Each round the main thread wakes the other and waits to be woken back;
    // a lost wake-up would leave one of them waiting out its minute.
    constexpr int kRounds = 20000;
    trelWakeSignal ping, pong;
    int served = 0; // written by the other thread, read after each wake-up
    int lost = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(60000)) {
                ++lost;
                return;
            }
            ++served;
            pong.Set();
        }
    });
    int seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        if (!pong.Wait(60000))
            break;
        seen = served;
        if (seen != i + 1)
            break;
    }
    other.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(seen, kRounds);
}

TEST(trelWakeSignal, UntimedWaitsTakeAKeptSetAndLoseNoWakeUp)
{
    // A set made before the wait is taken at once.
    trelWakeSignal ping, pong;
    ping.Set();
    ping.Wait();
    EXPECT_FALSE(ping.Wait(0));
    // The same hand-over as above, with both sides sleeping without a
    // time-out: a lost wake-up leaves the test hanging until its time-out.
    constexpr int kRounds = 5000;
    int served = 0; // written by the other thread, read after each wake-up
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.Wait();
            ++served;
            pong.Set();
        }
    });
    int seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        pong.Wait();
        seen = served;
    }
    other.join();
    EXPECT_EQ(seen, kRounds);
    EXPECT_FALSE(ping.Wait(0));
    EXPECT_FALSE(pong.Wait(0));
}
