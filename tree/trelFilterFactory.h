#pragma once
// Makes report filters. A new filter is added to the target group when there
// is one, and to the factory's own group when the keep flag is set; a
// factory with the keep flag deletes, when it goes, exactly the filters it
// made (never one that a group read from a message, so no filter has two
// owners). Without the keep flag the caller owns what it is given.
//
// Thread-safety: one thread at a time.
#include "tree/trelFilterGroup.h"

#include <memory>
#include <vector>

class trelHiddenNoAccessProjectFilter;
class trelProjectExclusionFilter;

class trelFilterFactory {
public:
    trelFilterFactory(trelFilterGroup* target, bool keep) : m_pTarget(target), m_bKeep(keep) {}
    virtual ~trelFilterFactory();
    trelFilterFactory(const trelFilterFactory&) = delete;
    trelFilterFactory& operator=(const trelFilterFactory&) = delete;

    trelProjectExclusionFilter* CreateProjectExclusionFilter();
    trelHiddenNoAccessProjectFilter* CreateHiddenNoAccessProjectFilter(trelStringView user = trelStringView());

    trelFilterGroup& GetOwnGroup() { return m_ownGroup; }

private:
    void Place(trelFilterInterface* filter);

    trelFilterGroup* m_pTarget;
    trelFilterGroup m_ownGroup{false}; // does not own: the factory deletes what it made
    std::vector<trelFilterInterface*> m_made;
    bool m_bKeep;
};
