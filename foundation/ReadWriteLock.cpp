#include "foundation/ReadWriteLock.h"

#include <algorithm>
#include <vector>

namespace {

// The calling thread's holds of one lock.
struct HoldEntry {
    uint64_t lock; // the lock's id
    uint32_t write;
    uint32_t read;
};

// Each thread's hold table: the locks it holds something of. A thread
// seldom holds more than a few locks at once; beyond the fixed entries the
// table goes on in a block of its own, freed once it is empty again.
constexpr uint32_t kFixedEntries = 16;
thread_local HoldEntry t_fixed[kFixedEntries];
thread_local uint32_t t_fixedCount = 0;
thread_local std::vector<HoldEntry>* t_more = nullptr;

HoldEntry* FindEntry(uint64_t lock)
{
    for (uint32_t i = 0; i < t_fixedCount; ++i)
        if (t_fixed[i].lock == lock)
            return &t_fixed[i];
    if (t_more)
        for (HoldEntry& entry : *t_more)
            if (entry.lock == lock)
                return &entry;
    return nullptr;
}

HoldEntry& AddEntry(uint64_t lock)
{
    if (t_fixedCount < kFixedEntries) {
        t_fixed[t_fixedCount] = HoldEntry{lock, 0, 0};
        return t_fixed[t_fixedCount++];
    }
    if (!t_more)
        t_more = new std::vector<HoldEntry>;
    t_more->push_back(HoldEntry{lock, 0, 0});
    return t_more->back();
}

// Removes the entry once it holds nothing; it is not used again.
void DropIfEmpty(HoldEntry* entry)
{
    if (entry->write != 0 || entry->read != 0)
        return;
    if (entry >= t_fixed && entry < t_fixed + t_fixedCount) {
        *entry = t_fixed[--t_fixedCount];
        return;
    }
    if (!t_more)
        return;
    t_more->erase(t_more->begin() + (entry - t_more->data()));
    if (t_more->empty()) {
        delete t_more;
        t_more = nullptr;
    }
}

std::atomic<uint64_t> g_nextLockId{1};
std::atomic<uint32_t> g_nextStripe{0};
thread_local uint32_t t_stripe = UINT32_MAX;

// The calling thread's reader stripe: threads take them in turn, so that
// the threads that run at once seldom share one.
uint32_t MyStripe(uint32_t stripes)
{
    if (t_stripe == UINT32_MAX)
        t_stripe = g_nextStripe.fetch_add(1, std::memory_order_relaxed) % stripes;
    return t_stripe;
}

} // namespace

ReadWriteLock::ReadWriteLock()
    : m_id(g_nextLockId.fetch_add(1, std::memory_order_relaxed)), m_stripes(std::make_unique<Line[]>(kStripes))
{
}

ReadWriteLock::~ReadWriteLock() = default;

uint32_t ReadWriteLock::CountReaders() const
{
    uint32_t readers = 0;
    for (uint32_t i = 0; i < kStripes; ++i)
        readers += Stripe(i).load(std::memory_order_acquire) & kCountMask;
    return readers;
}

uint32_t ReadWriteLock::Block()
{
    // Each stripe's count as the bit goes up: a reader counting itself in
    // later meets the bit, one earlier is in the count.
    uint32_t readers = 0;
    for (uint32_t i = 0; i < kStripes; ++i)
        readers += Stripe(i).fetch_or(kBlocked, std::memory_order_acq_rel) & kCountMask;
    m_bBlocked = true;
    return readers;
}

void ReadWriteLock::Unblock()
{
    for (uint32_t i = 0; i < kStripes; ++i)
        Stripe(i).fetch_and(kCountMask, std::memory_order_release);
    m_bBlocked = false;
}

void ReadWriteLock::Wait(std::unique_lock<std::mutex>& lock, int kind, uint32_t stripe)
{
    Waiter waiter{kind, stripe, {}, false};
    m_waiters.push_back(&waiter);
    // The releasing thread grants the hold, then wakes this one while it
    // still holds the mutex, so the waiter outlives the hand-off.
    waiter.wake.wait(lock, [&] { return waiter.granted; });
}

void ReadWriteLock::WakeWaiters()
{
    while (!m_waiters.empty() && !m_bHeld.load(std::memory_order_relaxed)) {
        Waiter* w = m_waiters.front();
        if (w->kind == kWrite) {
            // While the stripes are blocked every count changes under the
            // mutex, but for a reader stepping back, which comes here next.
            const uint32_t readers = m_bBlocked ? CountReaders() : Block();
            if (readers != 0)
                break;
            m_bHeld.store(true, std::memory_order_relaxed);
        } else {
            Stripe(w->stripe).fetch_add(1, std::memory_order_acq_rel);
        }
        m_waiters.pop_front();
        w->granted = true;
        w->wake.notify_one();
    }
    // A queue left without a writer at its head is empty: readers wait only
    // while the write is held.
    if (m_bBlocked && m_waiters.empty() && !m_bHeld.load(std::memory_order_relaxed))
        Unblock();
}

bool ReadWriteLock::AcquireRead(uint32_t)
{
    if (m_bRefuseForTest.load(std::memory_order_relaxed))
        return false;
    const uint32_t stripe = MyStripe(kStripes);
    if (HoldEntry* entry = FindEntry(m_id)) {
        // The writer reads too (counted as a reader, with its stripe
        // blocked), or a further read.
        if (entry->read == 0)
            Stripe(stripe).fetch_add(1, std::memory_order_acq_rel);
        ++entry->read;
        return true;
    }
    // The first hold of this thread: count in, unless a writer holds or
    // waits.
    if ((Stripe(stripe).fetch_add(1, std::memory_order_acquire) & kBlocked) == 0) {
        AddEntry(m_id).read = 1;
        return true;
    }
    // Step back; the step back may be what a queued writer waits for.
    Stripe(stripe).fetch_sub(1, std::memory_order_release);
    std::unique_lock<std::mutex> lock(m_mutex);
    WakeWaiters();
    // Only a held write keeps this reader out: it is admitted past a
    // waiting writer.
    if (!m_bHeld.load(std::memory_order_relaxed))
        Stripe(stripe).fetch_add(1, std::memory_order_acq_rel);
    else
        Wait(lock, kRead, stripe);
    AddEntry(m_id).read = 1;
    return true;
}

bool ReadWriteLock::AcquireWrite(uint32_t)
{
    if (m_bRefuseForTest.load(std::memory_order_relaxed))
        return false;
    if (HoldEntry* entry = FindEntry(m_id)) {
        if (entry->write == 0)
            return false; // no upgrade
        ++entry->write;
        return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    WakeWaiters();
    // Behind a queue this writer queues too: a waiter is never passed by a
    // writer that comes later. Otherwise the stripes are free: block them,
    // and they stay blocked while this writer waits for the readers.
    if (m_waiters.empty() && !m_bHeld.load(std::memory_order_relaxed) && Block() == 0) {
        m_bHeld.store(true, std::memory_order_relaxed);
        AddEntry(m_id).write = 1;
        return true;
    }
    Wait(lock, kWrite, MyStripe(kStripes));
    AddEntry(m_id).write = 1;
    return true;
}

bool ReadWriteLock::Release(int kind)
{
    HoldEntry* entry = FindEntry(m_id);
    if (!entry)
        return false;
    if (kind == kEither)
        kind = entry->write > 0 ? kWrite : kRead;
    if (kind == kWrite) {
        if (entry->write == 0)
            return false;
        if (--entry->write > 0)
            return true;
        DropIfEmpty(entry);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld.store(false, std::memory_order_relaxed);
        WakeWaiters();
        return true;
    }
    if (kind != kRead || entry->read == 0)
        return false;
    if (--entry->read > 0)
        return true;
    DropIfEmpty(entry);
    // Count out in one step while no writer holds or waits: that step is
    // the last touch of the lock, since a writer blocking the stripe after
    // it finds the count without this hold.
    std::atomic<uint32_t>& mine = Stripe(MyStripe(kStripes));
    uint32_t word = mine.load(std::memory_order_relaxed);
    while ((word & kBlocked) == 0)
        if (mine.compare_exchange_weak(word, word - 1, std::memory_order_release, std::memory_order_relaxed))
            return true;
    // A writer holds or waits: count out under the mutex, and hand the lock
    // on when this was the last read.
    std::lock_guard<std::mutex> lock(m_mutex);
    mine.fetch_sub(1, std::memory_order_release);
    WakeWaiters();
    return true;
}

bool ReadWriteLock::IsWriteHeld() const
{
    return m_bHeld.load(std::memory_order_acquire);
}

int ReadWriteLock::GetReaderCount() const
{
    return static_cast<int>(CountReaders());
}

int ReadWriteLock::GetWaiterCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_waiters.size());
}

uint32_t ReadWriteLock::GetWriteHolds() const
{
    const HoldEntry* entry = FindEntry(m_id);
    return entry ? entry->write : 0;
}

uint32_t ReadWriteLock::GetReadHolds() const
{
    const HoldEntry* entry = FindEntry(m_id);
    return entry ? entry->read : 0;
}

// ---- ReadWriteLockInstance --------------------------------------------------

// The guard's own bookkeeping is beyond the lock checks: it reaches the
// lock through its pointer, not as the lock its declarations name.
ReadWriteLockInstance::~ReadWriteLockInstance() TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (m_bAutoRelease && m_pLock)
        // Each recorded hold was granted to this guard; a false here can only
        // mean it was given back behind the guard's back.
        for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
            (void)m_pLock->Release(*it);
    m_records.clear();
}

bool ReadWriteLockInstance::SetLock(ReadWriteLock* lock)
{
    if (!lock)
        return false;
    if (m_pLock && m_pLock != lock && !m_records.empty())
        return false;
    m_pLock = lock;
    return true;
}

bool ReadWriteLockInstance::AcquireRead(uint32_t timeout) TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (!m_pLock || !m_pLock->AcquireRead(timeout))
        return false;
    m_records.push_back(ReadWriteLock::kRead);
    return true;
}

bool ReadWriteLockInstance::AcquireWrite(uint32_t timeout) TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (!m_pLock || !m_pLock->AcquireWrite(timeout))
        return false;
    m_records.push_back(ReadWriteLock::kWrite);
    return true;
}

bool ReadWriteLockInstance::Release(int kind) TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (!m_pLock)
        return false;
    if (kind == ReadWriteLock::kEither)
        kind = std::find(m_records.begin(), m_records.end(), ReadWriteLock::kWrite) != m_records.end()
                   ? ReadWriteLock::kWrite
                   : ReadWriteLock::kRead;
    auto newest = std::find(m_records.rbegin(), m_records.rend(), kind);
    if (newest == m_records.rend())
        return false;
    if (!m_pLock->Release(kind))
        return false;
    m_records.erase(std::next(newest).base());
    return true;
}
