/*
 * Records the vault roots whose changes are held in a set guarded by g_mutex, with g_any as a flag
 * read without the lock that is true while the set is non-empty. Holding logs only when a root is
 * newly added; the check keys the current vault root the same way and looks it up; release erases
 * the root and recomputes g_any under the lock.
 */
#include "foundation/trelVaultChangeHold.h"

#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelCaseFold.h"
#include "platform/trelPlainMutex.h"

#include <atomic>
#include <set>

namespace {

// The roots held, folded and ending in '\'.
trelString Key(trelStringView root)
{
    trelString key = trel_FoldCase(root);
    if (!key.empty() && key.back() != u'\\')
        key += u'\\';
    return key;
}

trelPlainMutex g_mutex;
std::set<trelString>& Held() TREL_REQUIRES(g_mutex)
{
    static auto* const held = new std::set<trelString>; // outlives every request, also at exit
    return *held;
}
// Whether any root is held: the ports ask at every request, and mostly none is.
std::atomic<bool> g_any{false};

} // namespace

void trel_HoldVaultChanges(trelStringView root, trelStringView journalFolder)
{
    if (root.empty())
        return;
    bool first = false;
    {
        trelPlainLock lock(g_mutex);
        first = Held().insert(Key(root)).second;
        g_any.store(true, std::memory_order_release);
    }
    if (first)
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"Changes of the vault are refused until the next start: an interrupted change could not be "
                        u"undone, and its journal %s is kept for the recovery at the next start.",
                        journalFolder);
}

bool trel_AreVaultChangesHeld()
{
    // When no root is held, the answer comes without taking the mutex.
    if (!g_any.load(std::memory_order_acquire))
        return false;
    const trelString key = Key(trel_GetVaultRoot());
    trelPlainLock lock(g_mutex);
    return Held().count(key) != 0;
}

void trel_ReleaseVaultChanges(trelStringView root)
{
    trelPlainLock lock(g_mutex);
    Held().erase(Key(root));
    g_any.store(!Held().empty(), std::memory_order_release);
}
