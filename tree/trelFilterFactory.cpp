/*
 * Each Create method allocates a filter and hands it to Place, which adds it to the target group
 * if there is one. When keeping, Place also records it in the factory's own group and in m_made
 * for the destructor.
 */
#include "tree/trelFilterFactory.h"

#include "tree/trelHiddenNoAccessProjectFilter.h"
#include "tree/trelProjectExclusionFilter.h"

trelFilterFactory::~trelFilterFactory()
{
    // Only m_made is deleted, because m_ownGroup is built not to own its filters.
    for (trelFilterInterface* filter : m_made)
        delete filter;
}

// With no target and no keep flag, the filter reaches only the caller.
void trelFilterFactory::Place(trelFilterInterface* filter)
{
    if (m_pTarget)
        m_pTarget->AddFilter(filter);
    if (m_bKeep) {
        m_ownGroup.AddFilter(filter);
        m_made.push_back(filter);
    }
}

trelProjectExclusionFilter* trelFilterFactory::CreateProjectExclusionFilter()
{
    auto* filter = new trelProjectExclusionFilter;
    Place(filter);
    return filter;
}

trelHiddenNoAccessProjectFilter* trelFilterFactory::CreateHiddenNoAccessProjectFilter(trelStringView user)
{
    auto* filter = new trelHiddenNoAccessProjectFilter(user);
    Place(filter);
    return filter;
}
