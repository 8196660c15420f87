/*
 * Accepts every target except a project whose name is in the set; storing, reading and describing
 * all pass straight to that set.
 */
#include "tree/trelProjectExclusionFilter.h"

bool trelProjectExclusionFilter::Accept(trelFilterTargetInterface& target)
{
    // A target that is not a project always passes; only a project's name is looked up.
    auto* project = dynamic_cast<trelFilterTargetProject*>(&target);
    return !project || !m_names.Contains(project->GetProject());
}

bool trelProjectExclusionFilter::Write(XMLStore& store)
{
    return m_names.Write(store);
}

bool trelProjectExclusionFilter::Read(XMLStore& store)
{
    return m_names.Read(store);
}

void trelProjectExclusionFilter::DescribeFields(trelFieldVisitor& v)
{
    trelStringArray names;
    m_names.GetSortedStrings(names);
    v.StringArray(u"Count", names);
}
