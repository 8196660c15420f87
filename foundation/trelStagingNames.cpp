/*
 * Holds the process-wide set of claimed staging names behind one mutex. Each name is case-folded
 * before insert or erase, so names that differ only in letter case collide.
 */
#include "foundation/trelStagingNames.h"

#include "platform/trelCaseFold.h"
#include "platform/trelPlainMutex.h"

#include <set>

namespace {

struct StagingNames {
    trelPlainMutex mutex;
    std::set<trelString> names TREL_GUARDED_BY(mutex); // folded
};

StagingNames& Names()
{
    static StagingNames names;
    return names;
}

} // namespace

bool trel_ClaimStagingName(trelStringView name)
{
    StagingNames& staging = Names();
    trelPlainLock lock(staging.mutex);
    // Insert reports false for a folded name already in the set, and that is the refusal.
    return staging.names.insert(trel_FoldCase(name)).second;
}

void trel_ReleaseStagingName(trelStringView name)
{
    StagingNames& staging = Names();
    trelPlainLock lock(staging.mutex);
    staging.names.erase(trel_FoldCase(name));
}
