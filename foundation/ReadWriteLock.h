#pragma once
// The reader/writer lock of the server and of the managers, and the scoped
// guard through which code takes it.
//
// Holds are counted per thread and are re-entrant: any number of reads; the
// writer may take further writes and reads too. A read hold cannot be
// upgraded: a thread that holds only reads and asks for a write gets false
// at once. Readers are admitted whenever no thread holds the write, even past
// queued writers. Waiters are served in arrival order by the releasing
// thread itself (a woken thread already has its hold): after a release, the
// readers at the head of the queue are admitted up to the first writer, and a
// writer only once no thread holds a read.
//
// Readers do not take the lock's mutex: a thread's first read hold is one
// count on a reader stripe of its own (a cache line that other threads
// rarely touch); further holds are counted in the thread's own hold table.
// A writer blocks every stripe (a bit in the stripe's own word) and sums
// their counts; the stripes stay blocked while a writer holds the lock or
// waits for it. Meanwhile readers come and go through the mutex, where the
// last one out hands the lock to the writer. A reader that meets a blocked
// stripe steps back and takes that way too.
//
// A lock may be destroyed by the thread that holds its write (after
// releasing it), or once no thread holds or waits for it: a thread leaving
// a hold touches the lock no more once its leave can let a writer in.
//
// To the compile-time lock checks (platform/trelThreadSafety.h) the lock is
// a capability held shared by a read and exclusively by a write, and the
// guard a scoped hold of it. They count no holds: a function that takes the
// lock it already holds, or holds a lock a caller took, says so.
#include "platform/trelEvent.h"
#include "platform/trelThreadSafety.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class ReadWriteLockInstance;

class TREL_CAPABILITY("read-write lock") ReadWriteLock {
public:
    // Kinds of a hold.
    static constexpr int kEither = 0; // Release only: the write hold when the thread has one, else a read
    static constexpr int kRead = 1;
    static constexpr int kWrite = 2;

    ReadWriteLock();
    virtual ~ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // The timeout is accepted and ignored: a waiting thread waits without
    // limit. False only for a refused upgrade (AcquireWrite).
    [[nodiscard]] bool AcquireRead(uint32_t timeout = TREL_INFINITE) TREL_TRY_ACQUIRE_SHARED(true);
    [[nodiscard]] bool AcquireWrite(uint32_t timeout = TREL_INFINITE) TREL_TRY_ACQUIRE(true);
    // Releases one hold of the calling thread; false (and nothing changes)
    // for a hold it does not have.
    [[nodiscard]] bool Release(int kind) TREL_RELEASE_GENERIC();

    // A guard bound to this lock, with auto-release set, holding nothing
    // yet. The guard cannot be copied: it is made in the caller's variable.
    // The compile-time lock checks cannot tie a guard made this way to the
    // lock, so code they check makes its guard with the constructor
    // (ReadWriteLockInstance guard(lock)), which is the same guard.
    ReadWriteLockInstance GetInstance();

    // Tests only: while set, every acquire answers false at once, as a lock
    // that is not granted (holds already taken are kept and released as
    // usual).
    void SetRefuseAcquiresForTest(bool refuse) { m_bRefuseForTest.store(refuse); }

    // State, for diagnostics and tests.
    bool IsWriteHeld() const;
    int GetReaderCount() const;     // threads with at least one read hold
    int GetWaiterCount() const;     // threads queued
    uint32_t GetWriteHolds() const; // of the calling thread
    uint32_t GetReadHolds() const;  // of the calling thread

private:
    // A stripe's word: the bit that blocks its readers' way around the
    // mutex, and the count of the read holds made on it.
    static constexpr uint32_t kBlocked = 0x80000000u;
    static constexpr uint32_t kCountMask = ~kBlocked;
    static constexpr uint32_t kStripes = 16;

    struct alignas(64) Line {
        std::atomic<uint32_t> value{0};
    };
    struct Waiter {
        int kind;
        uint32_t stripe; // the waiting thread's
        std::condition_variable wake;
        bool granted = false;
    };

    std::atomic<uint32_t>& Stripe(uint32_t stripe) const { return m_stripes[stripe].value; }
    // Under the mutex: the read holds counted on the stripes.
    uint32_t CountReaders() const;
    // Under the mutex: blocks every stripe and answers the read holds it
    // found, or unblocks them all.
    uint32_t Block();
    void Unblock();
    // Under the mutex: grants the holds that the state now allows, from
    // the head of the queue, and unblocks the stripes once no writer holds
    // or waits.
    void WakeWaiters();
    // Under the mutex: queues the calling thread and waits for its grant.
    void Wait(std::unique_lock<std::mutex>& lock, int kind, uint32_t stripe);

    const uint64_t m_id; // names this lock in the threads' hold tables
    std::atomic<bool> m_bRefuseForTest{false};
    const std::unique_ptr<Line[]> m_stripes; // the reader stripes
    mutable std::mutex m_mutex;              // taken by writers, waiters and readers meeting a blocked stripe
    std::atomic<bool> m_bHeld{false};        // a thread holds the write; set under the mutex
    bool m_bBlocked = false;                 // the stripes are blocked; under the mutex
    std::deque<Waiter*> m_waiters;           // under the mutex
};

// A scoped guard over a ReadWriteLock: records each hold it takes and, with
// auto-release, releases them newest first when it goes. Releasing through
// the guard releases exactly a hold the guard took. Not copyable.
//
// The guard is made on its lock, holding nothing yet; the lock checks then
// follow its acquires and releases as holds of that lock. A guard made
// unbound and bound later (SetLock), one without auto-release, and one
// handed to another function to acquire or release are beyond them.
class TREL_SCOPED_CAPABILITY ReadWriteLockInstance {
public:
    explicit ReadWriteLockInstance(ReadWriteLock& lock, bool autoRelease = true) TREL_EXCLUDES(lock)
        : m_pLock(&lock), m_bAutoRelease(autoRelease)
    {
    }
    // A null lock: every acquire answers false.
    explicit ReadWriteLockInstance(ReadWriteLock* lock, bool autoRelease = true) TREL_EXCLUDES(lock)
        : m_pLock(lock), m_bAutoRelease(autoRelease)
    {
    }
    explicit ReadWriteLockInstance(bool autoRelease = true) : m_bAutoRelease(autoRelease) {}
    virtual ~ReadWriteLockInstance() TREL_RELEASE();
    ReadWriteLockInstance(const ReadWriteLockInstance&) = delete;
    ReadWriteLockInstance& operator=(const ReadWriteLockInstance&) = delete;

    // Binds the lock; false for a null lock, and while the guard still holds
    // something of the lock it is bound to.
    [[nodiscard]] bool SetLock(ReadWriteLock* lock);
    // False without a bound lock; otherwise the lock's answer, recorded on
    // success.
    [[nodiscard]] bool AcquireRead(uint32_t timeout = TREL_INFINITE) TREL_TRY_ACQUIRE_SHARED(true);
    [[nodiscard]] bool AcquireWrite(uint32_t timeout = TREL_INFINITE) TREL_TRY_ACQUIRE(true);
    // Releases the newest hold of the kind that this guard took (kEither:
    // a write when it took one, else a read); false when it took none.
    [[nodiscard]] bool Release(int kind = ReadWriteLock::kEither) TREL_RELEASE_GENERIC();
    size_t GetHoldCount() const { return m_records.size(); }

private:
    ReadWriteLock* m_pLock = nullptr;
    bool m_bAutoRelease;
    std::vector<int> m_records; // kinds of the holds taken, oldest first
};

inline ReadWriteLockInstance ReadWriteLock::GetInstance()
{
    return ReadWriteLockInstance(this, true);
}
