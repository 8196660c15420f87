/*
 * Checks that DumpAllStacks reaches a thread blocked on a mutex or condition variable, and that a
 * watchdog whose counter never changes ends the process with code 1 and prints its messages and
 * thread headers.
 */
#include "testsupport/trelWatchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

TEST(trelWatchdog, EveryThreadPrintsItsStackIncludingOnesBlockedOnALock)
{
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    // Locked before the thread starts, so the thread blocks on the mutex or later in the wait,
    // never finishing before the dump.
    std::unique_lock<std::mutex> held(lock);
    std::thread blocked([&] {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [&] { return release; });
    });
    // The other thread is started; whether it waits for the lock or in the
    // condition, it takes the signal.
    testing::internal::CaptureStderr();
    const int printed = trelWatchdog::DumpAllStacks();
    const std::string text = testing::internal::GetCapturedStderr();
    // Written while the lock is still held, so the waiting thread's predicate sees it once it gets
    // the lock.
    release = true;
    held.unlock();
    wake.notify_all();
    blocked.join();
    EXPECT_GE(printed, 2) << text;
    EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
    EXPECT_NE(text.find("(the thread printing)"), std::string::npos) << text;
}

TEST(trelWatchdogDeathTest, NoProgressForTheAllowedTimeEndsTheProcessWithTheStacks)
{
    // The counter stays at 7 with 500 ms allowed, so the watchdog exits at its first check, about
    // 1 s in, well before the 30 s sleep ends.
    EXPECT_EXIT(
        {
            trelWatchdog watchdog([] { return uint64_t{7}; }, std::chrono::milliseconds(500));
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        testing::ExitedWithCode(1), "no progress for [0-9]+ s(.|\n)*---- thread(.|\n)*failed, no progress");
}
