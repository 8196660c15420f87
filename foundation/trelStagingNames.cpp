#include "foundation/trelStagingNames.h"

#include "platform/trelCaseFold.h"

#include <mutex>
#include <set>

namespace {

struct StagingNames {
    std::mutex mutex;
    std::set<trelString> names; // folded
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
    std::lock_guard<std::mutex> lock(staging.mutex);
    return staging.names.insert(trel_FoldCase(name)).second;
}

void trel_ReleaseStagingName(trelStringView name)
{
    StagingNames& staging = Names();
    std::lock_guard<std::mutex> lock(staging.mutex);
    staging.names.erase(trel_FoldCase(name));
}
