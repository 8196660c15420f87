#include "testsupport/trelAllocWatch.h"

#include <atomic>
#include <mutex>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));

extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

namespace {

std::atomic<int> g_watchers{0};
std::atomic<size_t> g_largest{0};
// Live heap bytes counted since the hooks were installed (blocks made before
// are subtracted when freed, so only differences mean anything), and the
// highest count since the last Reset.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_liveAtReset{0};
std::atomic<int64_t> g_livePeak{0};

void OnMalloc(const volatile void*, size_t size)
{
    int64_t live = g_live.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
    if (g_watchers.load(std::memory_order_relaxed) == 0)
        return;
    int64_t peak = g_livePeak.load(std::memory_order_relaxed);
    while (live > peak && !g_livePeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    size_t cur = g_largest.load(std::memory_order_relaxed);
    while (size > cur && !g_largest.compare_exchange_weak(cur, size, std::memory_order_relaxed)) {
    }
}

// Called before the block is given back, so its size can still be asked.
void OnFree(const volatile void* p)
{
    if (p && __sanitizer_get_allocated_size)
        g_live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

bool Install()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (__sanitizer_install_malloc_and_free_hooks)
            installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    });
    return installed;
}

} // namespace

trelAllocWatch::trelAllocWatch()
{
    Install();
    Reset();
    g_watchers.fetch_add(1);
}

trelAllocWatch::~trelAllocWatch()
{
    g_watchers.fetch_sub(1);
}

bool trelAllocWatch::Available()
{
    return Install();
}

size_t trelAllocWatch::Largest() const
{
    return g_largest.load();
}

size_t trelAllocWatch::PeakGrowth() const
{
    int64_t growth = g_livePeak.load() - g_liveAtReset.load();
    return growth > 0 ? static_cast<size_t>(growth) : 0;
}

void trelAllocWatch::Reset()
{
    g_largest.store(0);
    int64_t live = g_live.load();
    g_liveAtReset.store(live);
    g_livePeak.store(live);
}
