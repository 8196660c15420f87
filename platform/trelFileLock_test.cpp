#include "platform/trelFileLock.h"

#include "testsupport/trelOtherAccount.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A lock file another account made, which this account may read but not
// write, locks all the same, and excludes as any other.
TEST(trelFileLock, AFileThisAccountMayOnlyReadLocksAndExcludes)
{
    trelOtherAccount nobody;
    if (!trel_FindOtherAccount(nobody))
        GTEST_SKIP() << "needs root to act as another account";
    trel_OpenTestRootToAll();
    trelTempFolder folder;
    ASSERT_EQ(::chmod(folder.NativePath().c_str(), 0755), 0);
    const trelString path = folder.Sub(u"x.lock");
    trelFileLock held;
    ASSERT_EQ(held.Lock(path), 0u);
    ASSERT_EQ(::chmod((folder.NativePath() + "/x.lock").c_str(), 0644), 0);
    // The other account tries without waiting: its exit status is the
    // result.
    auto tryAsOther = [&](const trelString& file) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 || ::setuid(nobody.uid) != 0)
                ::_exit(100);
            trelFileLock lock;
            ::_exit(static_cast<int>(lock.Lock(file, false)));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(tryAsOther(path), 33) << "held by this process";
    held.Unlock();
    EXPECT_EQ(tryAsOther(path), 0);
    // A lock file it may not make is refused with the reason, not as a
    // missing file.
    ASSERT_EQ(::chmod(folder.NativePath().c_str(), 0555), 0);
    EXPECT_EQ(tryAsOther(folder.Sub(u"new.lock")), 5);
}
