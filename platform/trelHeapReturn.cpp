/*
 * Keeps a per-thread byte tally of work. When a unit ends with that tally at or above the
 * large-work bound, the code calls malloc_trim(0) and counts it in a process-wide atomic.
 * trel_LimitKeptHeap sets the allocator's mmap and trim thresholds, once only, through call_once.
 */
#include "platform/trelHeapReturn.h"

#include <atomic>
#include <malloc.h>
#include <mutex>

namespace {

// Being thread_local, each thread's tally is separate and needs no lock.
thread_local size_t t_tally = 0;
std::atomic<uint64_t> g_returns{0};
std::atomic<size_t> g_largeWork{kLargeWork};

} // namespace

void trel_LimitKeptHeap()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Setting either bound fixes both (the allocator stops raising them).
        (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptTop));
        (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptTop));
    });
}

void trel_NoteHeapWork(size_t bytes)
{
    t_tally += bytes;
}

size_t trel_HeapWorkTally()
{
    return t_tally;
}

bool trel_ReturnHeapAfterWork()
{
    const size_t tally = t_tally;
    t_tally = 0;
    // The tally is reset before the check, so a small unit also starts anew. With a bound of 1000,
    // a tally of 999 returns false and 1000 returns true.
    if (tally < g_largeWork.load(std::memory_order_relaxed))
        return false;
    (void)::malloc_trim(0);
    g_returns.fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint64_t trel_HeapReturnCount()
{
    return g_returns.load(std::memory_order_relaxed);
}

void trel_SetLargeHeapWorkForTest(size_t bytes)
{
    g_largeWork.store(bytes == 0 ? kLargeWork : bytes, std::memory_order_relaxed);
}
