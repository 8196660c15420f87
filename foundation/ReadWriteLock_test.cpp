#include "foundation/ReadWriteLock.h"

#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelDisableBackEndThread.h"
#include "testsupport/trelTestActor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
using Actor = trelTestActor;
constexpr int R = ReadWriteLock::kRead;
constexpr int W = ReadWriteLock::kWrite;

// Posts a blocking acquisition and returns once the lock has queued it.
std::future<bool> QueueAcquire(ReadWriteLock& lock, Actor& actor, int kind)
{
    int before = lock.GetWaiterCount();
    auto f = actor.Post([&lock, kind] { return kind == W ? lock.AcquireWrite() : lock.AcquireRead(); });
    Actor::WaitUntil([&] { return lock.GetWaiterCount() == before + 1; });
    return f;
}
} // namespace

TEST(ReadWriteLock, ReadersShareAndAWriterExcludes)
{
    ReadWriteLock lock;
    Actor a, b, writer;
    ASSERT_TRUE(a.Call([&] { return lock.AcquireRead(); }));
    ASSERT_TRUE(b.Call([&] { return lock.AcquireRead(); }));
    EXPECT_EQ(lock.GetReaderCount(), 2);

    auto w = QueueAcquire(lock, writer, W);
    EXPECT_FALSE(Actor::IsReady(w));
    EXPECT_TRUE(a.Call([&] { return lock.Release(R); }));
    EXPECT_FALSE(Actor::IsReady(w));
    EXPECT_TRUE(b.Call([&] { return lock.Release(R); }));
    EXPECT_TRUE(w.get());
    EXPECT_TRUE(lock.IsWriteHeld());

    // While written, a reader of another thread waits.
    auto r = QueueAcquire(lock, a, R);
    EXPECT_FALSE(Actor::IsReady(r));
    EXPECT_TRUE(writer.Call([&] { return lock.Release(W); }));
    EXPECT_TRUE(r.get());
    EXPECT_FALSE(lock.IsWriteHeld());
    EXPECT_TRUE(a.Call([&] { return lock.Release(R); }));
    EXPECT_EQ(lock.GetReaderCount(), 0);
}

TEST(ReadWriteLock, AReadHoldCannotBeUpgraded)
{
    ReadWriteLock lock;
    ASSERT_TRUE(lock.AcquireRead());
    ASSERT_TRUE(lock.AcquireRead());
    EXPECT_FALSE(lock.AcquireWrite());
    EXPECT_EQ(lock.GetReadHolds(), 2u);
    EXPECT_EQ(lock.GetWriteHolds(), 0u);
    EXPECT_FALSE(lock.Release(W));
    EXPECT_TRUE(lock.Release(ReadWriteLock::kEither));
    EXPECT_TRUE(lock.Release(R));
    EXPECT_FALSE(lock.Release(R));
    EXPECT_FALSE(lock.Release(ReadWriteLock::kEither));
    EXPECT_FALSE(lock.Release(7));
    EXPECT_TRUE(lock.AcquireWrite());
    EXPECT_TRUE(lock.Release(W));
}

TEST(ReadWriteLock, TheWriterTakesMoreHoldsAndFreesThemInAnyOrder)
{
    // Hold sequence W R W R, released in several orders of kinds.
    const std::vector<int> orders[] = {
        {W, W, R, R}, {R, R, W, W}, {R, W, R, W}, {0, 0, 0, 0}, {W, R, 0, 0},
    };
    for (const auto& order : orders) {
        ReadWriteLock lock;
        Actor other;
        ASSERT_TRUE(lock.AcquireWrite());
        ASSERT_TRUE(lock.AcquireRead());
        ASSERT_TRUE(lock.AcquireWrite());
        ASSERT_TRUE(lock.AcquireRead());
        auto r = QueueAcquire(lock, other, R);
        for (int kind : order) {
            // No other thread reads while this one still writes.
            if (lock.GetWriteHolds() > 0) {
                EXPECT_FALSE(Actor::IsReady(r));
            }
            EXPECT_TRUE(lock.Release(kind)) << kind;
        }
        EXPECT_TRUE(r.get()); // the lock is free for another thread
        EXPECT_EQ(lock.GetWriteHolds() + lock.GetReadHolds(), 0u);
        EXPECT_TRUE(other.Call([&] { return lock.Release(R); }));
    }
}

TEST(ReadWriteLock, ReadersPassAWaitingWriter)
{
    ReadWriteLock lock;
    Actor r1, r2, r3, writer;
    ASSERT_TRUE(r1.Call([&] { return lock.AcquireRead(); }));
    ASSERT_TRUE(r2.Call([&] { return lock.AcquireRead(); }));
    auto w = QueueAcquire(lock, writer, W);
    // A third reader is admitted at once, past the queued writer.
    EXPECT_TRUE(r3.Call([&] { return lock.AcquireRead(); }));
    EXPECT_EQ(lock.GetReaderCount(), 3);
    EXPECT_TRUE(r1.Call([&] { return lock.Release(R); }));
    EXPECT_TRUE(r2.Call([&] { return lock.Release(R); }));
    EXPECT_FALSE(Actor::IsReady(w));
    EXPECT_TRUE(r3.Call([&] { return lock.Release(R); }));
    EXPECT_TRUE(w.get());
    EXPECT_TRUE(writer.Call([&] { return lock.Release(W); }));
}

TEST(ReadWriteLock, HandOffAdmitsTheReadersUpToTheFirstWriter)
{
    ReadWriteLock lock;
    Actor writer, a, b, c, d;
    ASSERT_TRUE(writer.Call([&] { return lock.AcquireWrite(); }));
    auto ra = QueueAcquire(lock, a, R);
    auto rb = QueueAcquire(lock, b, R);
    auto wc = QueueAcquire(lock, c, W);
    auto rd = QueueAcquire(lock, d, R);

    EXPECT_TRUE(writer.Call([&] { return lock.Release(W); }));
    EXPECT_TRUE(ra.get());
    EXPECT_TRUE(rb.get());
    EXPECT_EQ(lock.GetWaiterCount(), 2);
    EXPECT_FALSE(Actor::IsReady(wc));
    EXPECT_FALSE(Actor::IsReady(rd));

    EXPECT_TRUE(a.Call([&] { return lock.Release(R); }));
    EXPECT_FALSE(Actor::IsReady(wc));
    EXPECT_TRUE(b.Call([&] { return lock.Release(R); }));
    EXPECT_TRUE(wc.get());
    EXPECT_FALSE(Actor::IsReady(rd)); // queued behind the writer, it waits for it
    EXPECT_TRUE(c.Call([&] { return lock.Release(W); }));
    EXPECT_TRUE(rd.get());
    EXPECT_TRUE(d.Call([&] { return lock.Release(R); }));
    EXPECT_EQ(lock.GetReaderCount(), 0);
    EXPECT_FALSE(lock.IsWriteHeld());
}

TEST(ReadWriteLock, ManyThreadsKeepTheInvariant)
{
    ReadWriteLock lock;
    std::atomic<int> readers{0}, writers{0}, violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                ReadWriteLockInstance guard(lock);
                if ((i + t) % 4 == 0) {
                    EXPECT_TRUE(guard.AcquireWrite());
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        ++violations;
                    EXPECT_TRUE(guard.AcquireRead()); // the writer may read too
                    writers.fetch_sub(1);
                } else {
                    EXPECT_TRUE(guard.AcquireRead());
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        ++violations;
                    readers.fetch_sub(1);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(lock.GetReaderCount(), 0);
    EXPECT_FALSE(lock.IsWriteHeld());
    EXPECT_EQ(lock.GetWaiterCount(), 0);
}

// More threads than reader stripes, so that stripes are shared: readers
// (taking nested reads too) and writers at once. The guarded pair is plain
// data, so the sanitizer builds see any reader or writer that overlaps a
// writer; the counters catch it in every build. Every thread finishes, so
// no release was missed by a waiting writer.
TEST(ReadWriteLock, ReadersAndWritersOnSharedStripesNeverOverlapAWriter)
{
    ReadWriteLock lock;
    int first = 0, second = 0; // written only under the write hold
    std::atomic<int> readers{0}, writers{0}, violations{0}, writes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 24; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                if ((i * 7 + t) % 16 == 0) {
                    EXPECT_TRUE(lock.AcquireWrite());
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        ++violations;
                    ++first;
                    ++second;
                    ++writes;
                    writers.fetch_sub(1);
                    EXPECT_TRUE(lock.Release(W));
                } else {
                    EXPECT_TRUE(lock.AcquireRead());
                    readers.fetch_add(1);
                    if (writers.load() != 0 || lock.IsWriteHeld() || first != second)
                        ++violations;
                    if (i % 3 == 0) { // a nested read never waits
                        EXPECT_TRUE(lock.AcquireRead());
                        EXPECT_EQ(lock.GetReadHolds(), 2u);
                        EXPECT_TRUE(lock.Release(R));
                    }
                    readers.fetch_sub(1);
                    EXPECT_TRUE(lock.Release(R));
                }
            }
            EXPECT_EQ(lock.GetReadHolds() + lock.GetWriteHolds(), 0u);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(first, writes.load());
    EXPECT_EQ(second, writes.load());
    EXPECT_EQ(lock.GetReaderCount(), 0);
    EXPECT_FALSE(lock.IsWriteHeld());
    EXPECT_EQ(lock.GetWaiterCount(), 0);
}

// One thread holding something of more locks than its hold table keeps in
// place: each lock still knows the thread's holds, refuses an upgrade, and
// is free for another thread once they are released, in any order.
TEST(ReadWriteLock, AThreadHoldsManyLocksAtOnce)
{
    constexpr int kLocks = 40;
    std::vector<std::unique_ptr<ReadWriteLock>> locks;
    for (int i = 0; i < kLocks; ++i)
        locks.push_back(std::make_unique<ReadWriteLock>());
    Actor other;
    for (int i = 0; i < kLocks; ++i) {
        ReadWriteLock& lock = *locks[static_cast<size_t>(i)];
        if (i % 2) {
            ASSERT_TRUE(lock.AcquireWrite());
            ASSERT_TRUE(lock.AcquireRead());
        } else {
            ASSERT_TRUE(lock.AcquireRead());
            ASSERT_TRUE(lock.AcquireRead());
        }
    }
    for (int i = 0; i < kLocks; ++i) {
        ReadWriteLock& lock = *locks[static_cast<size_t>(i)];
        EXPECT_EQ(lock.GetWriteHolds(), i % 2 ? 1u : 0u) << i;
        EXPECT_EQ(lock.GetReadHolds(), i % 2 ? 1u : 2u) << i;
        if (i % 2 == 0) {
            EXPECT_FALSE(lock.AcquireWrite()) << i; // no upgrade, wherever the holds are kept
        }
        EXPECT_EQ(lock.GetReaderCount(), 1) << i;
        EXPECT_EQ(other.Call([&] { return lock.GetReadHolds() + lock.GetWriteHolds() == 0; }), true);
    }
    // Released from the middle outwards, a hold of each kind at a time.
    for (int round = 0; round < 2; ++round)
        for (int step = 0; step < kLocks; ++step) {
            const int i = (kLocks / 2 + (step % 2 ? step / 2 + 1 : -(step / 2))) % kLocks;
            ReadWriteLock& lock = *locks[static_cast<size_t>(i)];
            EXPECT_TRUE(lock.Release(ReadWriteLock::kEither)) << i;
        }
    for (int i = 0; i < kLocks; ++i) {
        ReadWriteLock& lock = *locks[static_cast<size_t>(i)];
        EXPECT_EQ(lock.GetReadHolds() + lock.GetWriteHolds(), 0u) << i;
        EXPECT_FALSE(lock.Release(ReadWriteLock::kEither)) << i;
        EXPECT_TRUE(other.Call([&] { return lock.AcquireWrite() && lock.Release(W); })) << i;
    }
}

// What a writer takes a lock to destroy (an entry, a manager) may go with
// its lock as soon as the writer has it: readers leaving as the writer comes
// must be done with the lock by then. Each round a writer comes while three
// readers leave, and destroys the lock once it holds it; the sanitizer
// builds see any later touch of the lock.
TEST(ReadWriteLock, TheWriterMayDestroyTheLockAsSoonAsItHoldsIt)
{
    constexpr int kRounds = 300;
    constexpr int kReaders = 3;
    std::atomic<ReadWriteLock*> current{nullptr};
    std::atomic<int> round{0}, held{0}, left{0};
    auto spinUntil = [](auto done) {
        while (!done())
            std::this_thread::yield();
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&] {
            for (int r = 1; r <= kRounds; ++r) {
                spinUntil([&] { return round.load() == r; });
                ReadWriteLock* lock = current.load();
                EXPECT_TRUE(lock->AcquireRead());
                held.fetch_add(1);
                spinUntil([&] { return held.load() == r * kReaders; });
                EXPECT_TRUE(lock->Release(R));
                left.fetch_add(1);
            }
        });
    for (int r = 1; r <= kRounds; ++r) {
        auto* lock = new ReadWriteLock;
        current.store(lock);
        round.store(r);
        spinUntil([&] { return held.load() == r * kReaders; });
        EXPECT_TRUE(lock->AcquireWrite());
        EXPECT_EQ(lock->GetReaderCount(), 0);
        EXPECT_TRUE(lock->Release(W));
        delete lock;
        spinUntil([&] { return left.load() == r * kReaders; });
    }
    for (auto& t : readers)
        t.join();
}

TEST(ReadWriteLockInstance, ReleasesItsOwnHoldsNewestFirst)
{
    ReadWriteLock lock;
    Actor other;
    {
        ReadWriteLockInstance guard(lock);
        ASSERT_TRUE(guard.AcquireRead());
        ASSERT_FALSE(guard.AcquireWrite()); // refused upgrade: no record
        ASSERT_TRUE(guard.AcquireRead());
        EXPECT_EQ(guard.GetHoldCount(), 2u);
        EXPECT_FALSE(guard.Release(W)); // it took no write: nothing released
        EXPECT_EQ(lock.GetReadHolds(), 2u);
    }
    EXPECT_EQ(lock.GetReadHolds(), 0u);
    EXPECT_TRUE(other.Call([&] { return lock.AcquireWrite() && lock.Release(W); }));

    // Two guards of one writer thread: each releases only what it took.
    ReadWriteLockInstance writeGuard(true), readGuard(true);
    ASSERT_TRUE(writeGuard.SetLock(&lock));
    ASSERT_TRUE(readGuard.SetLock(&lock));
    ASSERT_TRUE(writeGuard.AcquireWrite());
    ASSERT_TRUE(readGuard.AcquireRead());
    EXPECT_TRUE(readGuard.Release());
    EXPECT_TRUE(lock.IsWriteHeld());
    EXPECT_EQ(lock.GetReadHolds(), 0u);
    EXPECT_FALSE(readGuard.Release());
    EXPECT_TRUE(writeGuard.Release());
    EXPECT_FALSE(lock.IsWriteHeld());

    // A guard that holds something stays bound to its lock.
    ReadWriteLock second;
    ASSERT_TRUE(writeGuard.AcquireRead());
    EXPECT_FALSE(writeGuard.SetLock(&second));
    EXPECT_FALSE(writeGuard.SetLock(nullptr));
    EXPECT_TRUE(writeGuard.Release(R));
    EXPECT_TRUE(writeGuard.SetLock(&second));

    // The guard the lock hands out: bound, auto-release, nothing held.
    {
        ReadWriteLockInstance made = lock.GetInstance();
        EXPECT_EQ(made.GetHoldCount(), 0u);
        EXPECT_FALSE(made.Release());
        ASSERT_TRUE(made.AcquireWrite());
        ASSERT_TRUE(made.AcquireRead());
        EXPECT_EQ(made.GetHoldCount(), 2u);
        EXPECT_TRUE(lock.IsWriteHeld());
    }
    EXPECT_FALSE(lock.IsWriteHeld());
    EXPECT_EQ(lock.GetReadHolds(), 0u);

    ReadWriteLockInstance unbound;
    EXPECT_FALSE(unbound.AcquireRead());
    EXPECT_FALSE(unbound.Release());

    // Without auto-release the holds outlive the guard.
    {
        ReadWriteLockInstance kept(false);
        ASSERT_TRUE(kept.SetLock(&lock));
        ASSERT_TRUE(kept.AcquireWrite());
    }
    EXPECT_TRUE(lock.IsWriteHeld());
    EXPECT_TRUE(lock.Release(W));
}

TEST(trelCriticalSectionToken, EntersRecursivelyAndLeavesOncePerToken)
{
    trelCriticalSection cs;
    Actor other;
    {
        trelCriticalSectionToken first(&cs);
        {
            trelCriticalSectionToken second(&cs);
            EXPECT_TRUE(second.IsLocked());
            EXPECT_FALSE(second.Lock());
            EXPECT_FALSE(other.Call([&] { return cs.TryEnter(); }));
        }
        EXPECT_FALSE(other.Call([&] { return cs.TryEnter(); })); // still held once
        EXPECT_TRUE(first.Unlock());
        EXPECT_FALSE(first.Unlock());
        EXPECT_TRUE(other.Call([&] {
            bool entered = cs.TryEnter();
            if (entered)
                cs.Leave();
            return entered;
        }));
        EXPECT_TRUE(first.Lock());
    }
    EXPECT_TRUE(other.Call([&] {
        bool entered = cs.TryEnter();
        if (entered)
            cs.Leave();
        return entered;
    }));
    {
        trelCriticalSectionToken manual(&cs, false);
    }
    EXPECT_FALSE(other.Call([&] { return cs.TryEnter(); })); // not left without auto-unlock
    cs.Leave();

    trelCriticalSectionToken none(nullptr);
    EXPECT_FALSE(none.IsLocked());
    EXPECT_FALSE(none.Lock());
    EXPECT_FALSE(none.Unlock());
}

TEST(trelDisableBackEndThread, PausesTheWorkerWhileDisabled)
{
    trelEvent work(true, true);
    Actor worker;
    {
        trelDisableBackEndThread guard(&work);
        guard.Disable();
        EXPECT_TRUE(guard.IsDisabled());
        auto waited = worker.Post([&] { return work.Wait(); });
        EXPECT_FALSE(work.IsSet());
        EXPECT_FALSE(Actor::IsReady(waited));
        guard.Enable();
        EXPECT_TRUE(waited.get());
        guard.Disable();
    }
    EXPECT_TRUE(work.IsSet()); // enabled again by the destructor

    trelDisableBackEndThread unbound;
    unbound.Disable();
    EXPECT_FALSE(unbound.IsDisabled());
}

TEST(trelEvent, AutoResetReleasesOneWaiter)
{
    trelEvent e(false, false);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    trelEvent manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(1));
}
