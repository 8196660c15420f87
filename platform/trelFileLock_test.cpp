#include "platform/trelFileLock.h"

#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(trelFileLock, OneHolderAtATime)
{
    trelTempFolder folder;
    const trelString path = folder.Sub(u"x.lock");
    trelFileLock first, second;
    ASSERT_EQ(first.Lock(path), 0u);
    EXPECT_TRUE(first.IsLocked());
    EXPECT_EQ(second.Lock(path, false), 33u);
    EXPECT_FALSE(second.IsLocked());
    first.Unlock();
    EXPECT_EQ(second.Lock(path, false), 0u);
    // A folder that does not exist: the error, no lock.
    trelFileLock third;
    EXPECT_EQ(third.Lock(folder.Sub(u"missing\\x.lock")), 2u);
}

// Threads that each take the lock never overlap.
TEST(trelFileLock, ExcludesThreadsOfOneProcess)
{
    trelTempFolder folder;
    const trelString path = folder.Sub(u"x.lock");
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                trelFileLock lock;
                ASSERT_EQ(lock.Lock(path), 0u);
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(overlap);
}
