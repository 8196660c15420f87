#include "testsupport/trelAllocWatch.h"

#include <atomic>
#include <mutex>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

std::atomic<int> g_watchers{0};
std::atomic<size_t> g_largest{0};

void OnMalloc(const volatile void*, size_t size)
{
    if (g_watchers.load(std::memory_order_relaxed) == 0)
        return;
    size_t cur = g_largest.load(std::memory_order_relaxed);
    while (size > cur && !g_largest.compare_exchange_weak(cur, size, std::memory_order_relaxed)) {
    }
}

void OnFree(const volatile void*) {}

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
    g_largest.store(0);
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

void trelAllocWatch::Reset()
{
    g_largest.store(0);
}
