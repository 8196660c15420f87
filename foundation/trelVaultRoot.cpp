#include "foundation/trelVaultRoot.h"

#include "foundation/trelStrings.h"
#include "platform/trelPlainMutex.h"

#include <atomic>
#include <memory>
#include <vector>

namespace {
trelPlainMutex g_mutex;
// Every root set so far, kept for the life of the process (the server sets
// one; tests one per vault), so that a reader takes the current one through
// one pointer, without the mutex: every path is built from the root. Never
// freed, so that no reader, however late, meets a root that has gone.
std::vector<std::unique_ptr<const trelString>>& Roots() TREL_REQUIRES(g_mutex)
{
    static auto* const roots = new std::vector<std::unique_ptr<const trelString>>;
    return *roots;
}
std::atomic<const trelString*> g_current{nullptr};
} // namespace

trelString trel_GetVaultRoot()
{
    const trelString* root = g_current.load(std::memory_order_acquire);
    return root ? *root : trelString();
}

void trel_SetVaultRoot(trelStringView folder)
{
    trelString root(folder);
    trel_Trim(root);
    if (!root.empty() && root.back() != u'\\')
        root += u'\\';
    trelPlainLock lock(g_mutex);
    const trelString* current = g_current.load(std::memory_order_relaxed);
    if (current && *current == root)
        return;
    Roots().push_back(std::make_unique<const trelString>(std::move(root)));
    g_current.store(Roots().back().get(), std::memory_order_release);
}

trelString trel_GetTransactionsFolder()
{
    trelString root = trel_GetVaultRoot();
    if (root.empty())
        return root;
    return root + u"_temp\\_transactions";
}
