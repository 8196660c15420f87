/*
 * Counts nested scopes on each thread and keeps, per thread, the set of document and revision
 * pairs already marked; the set is emptied when the outermost scope's destructor brings the count
 * back to zero.
 */
#include "lifecycle/trelStatusRequestScope.h"

#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"

#include <set>
#include <utility>

namespace {
thread_local int t_depth = 0;
thread_local std::set<std::pair<trelString, trelString>> t_changed;
} // namespace

trelStatusRequestScope::trelStatusRequestScope()
{
    ++t_depth;
}

trelStatusRequestScope::~trelStatusRequestScope()
{
    if (--t_depth == 0)
        t_changed.clear();
}

bool trelStatusRequestScope::IsOpen()
{
    return t_depth > 0;
}

bool trelStatusRequestScope::MarkChanged(trelStringView document, trelStringView revision)
{
    if (t_depth == 0)
        return true;
    trelString label(revision);
    // With no object manager the label stays empty, and the pair is marked with an empty revision.
    if (label.empty())
        if (trelObjectManager* om = trel_GetObjectManager())
            om->dpGetLatestRevision(document, label);
    // Both parts go through trel_FoldCase first, so pairs that fold alike are one entry; emplace
    // reports false for a pair already present.
    return t_changed.emplace(trel_FoldCase(document), trel_FoldCase(label)).second;
}
