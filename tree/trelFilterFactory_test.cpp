#include "tree/trelFilterFactory.h"

#include "tree/trelHiddenNoAccessProjectFilter.h"
#include "tree/trelProjectExclusionFilter.h"

#include <gtest/gtest.h>

namespace {

// Each filter has one owner: a keeping factory deletes what it made (and
// only that), a factory without the keep flag hands its filters over, and
// the target group never deletes them. ASan reports any double delete or
// leak.
TEST(trelFilterFactory, KeepFlagOwnsWhatTheFactoryMade)
{
    trelFilterGroup target(false);
    {
        trelFilterFactory factory(&target, true);
        trelProjectExclusionFilter* exclusion = factory.CreateProjectExclusionFilter();
        trelHiddenNoAccessProjectFilter* hidden = factory.CreateHiddenNoAccessProjectFilter(u"ann");
        EXPECT_EQ(target.GetCount(), 2);
        EXPECT_EQ(factory.GetOwnGroup().GetCount(), 2);
        target.ResetIterator();
        EXPECT_EQ(target.GetNextFilter(), exclusion);
        EXPECT_EQ(target.GetNextFilter(), hidden);
        EXPECT_EQ(hidden->GetName(), u"hiddennoaccessfilter");
        EXPECT_EQ(hidden->GetType(), 2);
        EXPECT_EQ(hidden->GetUser(), u"ann");
        EXPECT_TRUE(target.ReleaseFilters().empty()) << "the group owns none of them";
    }
    trelFilterFactory free(nullptr, false);
    std::unique_ptr<trelFilterInterface> mine(free.CreateProjectExclusionFilter());
    EXPECT_EQ(free.GetOwnGroup().GetCount(), 0);
}

} // namespace
