// A walk restricted to a set filled through InsertWithAncestors enters an
// item's children from the set's own counts: it must reach exactly the
// paths of the whole walk that run through the set, in the whole walk's
// order, whatever the shape (an item under two parents, a diamond, siblings
// that tie under the display order) and however the set's table grew.
#include "tree/trelMemTreeItemSet.h"

#include "tree/trelMemTreeFunctionInterface.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Every visited item with its depth, the depth kept from the walk's level
// counts as the find visitor keeps it.
class Recorder : public trelMemTreeFunctionInterface {
public:
    int Visit(trelMemTreeItem* item, bool, bool, bool, trelString*) override
    {
        if (m_depth < 0)
            return TREL_VISIT_NO_DESCEND;
        --m_counts[static_cast<size_t>(m_depth)];
        visits.emplace_back(item, m_depth);
        return TREL_VISIT_CONTINUE;
    }
    void EnterLevel(int n) override
    {
        if (n > 0) {
            m_counts.push_back(n);
            ++m_depth;
            return;
        }
        while (m_depth >= 0 && m_counts[static_cast<size_t>(m_depth)] <= 0) {
            m_counts.pop_back();
            --m_depth;
        }
    }

    std::vector<std::pair<trelMemTreeItem*, int>> visits;

private:
    std::vector<int> m_counts;
    int m_depth = -1;
};

// The whole walk's visits below the items not in the set left out.
std::vector<std::pair<trelMemTreeItem*, int>> Restricted(const std::vector<std::pair<trelMemTreeItem*, int>>& whole,
                                                         const trelMemTreeItemSet& set)
{
    std::vector<std::pair<trelMemTreeItem*, int>> kept;
    int cutBelow = -1; // depth of the last item left out, -1 when none
    for (const auto& [item, depth] : whole) {
        if (cutBelow >= 0 && depth > cutBelow)
            continue;
        cutBelow = -1;
        if (!set.Contains(item)) {
            cutBelow = depth;
            continue;
        }
        kept.emplace_back(item, depth);
    }
    return kept;
}

using ItemSetWalk = trelMemTreeTestVault;

TEST_F(ItemSetWalk, RestrictedWalkKeepsTheWholeWalksPathsAndOrder)
{
    ASSERT_NE(Project(u"P"), nullptr);
    ASSERT_NE(Project(u"Q"), nullptr);
    // "co-op" and "coop" are other names, but the display order counts
    // them equal: siblings that tie under the sort.
    for (const char16_t* name :
         {u"a.mbfasm", u"b.mbfasm", u"co-op.mbfasm", u"coop.mbfasm", u"d.mbfasm", u"x.mbfprt", u"y.mbfprt"})
        ASSERT_NE(Doc(name, u"P"), nullptr);
    ASSERT_NE(Doc(u"z.mbfprt", u"Q"), nullptr);
    auto link = [this](const char16_t* parent, const char16_t* child) {
        ASSERT_EQ(trelMemTreeManager::Link(Item(parent), Item(child)), 1) << Ascii(parent) << " " << Ascii(child);
    };
    // x under a, b and co-op (a diamond through the project); y under a and
    // coop; a also under d, so that all of a's paths come twice.
    link(u"a.mbfasm", u"x.mbfprt");
    link(u"b.mbfasm", u"x.mbfprt");
    link(u"co-op.mbfasm", u"x.mbfprt");
    link(u"a.mbfasm", u"y.mbfprt");
    link(u"coop.mbfasm", u"y.mbfprt");
    link(u"d.mbfasm", u"a.mbfasm");

    trelMemTreeItem* root = m_tree.GetRoot();
    Recorder whole;
    root->WalkForFind(whole, trelStringView(), trelStringView());
    // P, its 7 documents, a's 2, b's, co-op's and coop's, d's a with its
    // 2; Q and z.
    ASSERT_EQ(whole.visits.size(), 18u);

    const std::vector<std::vector<const char16_t*>> cases = {
        {u"x.mbfprt"},                     // several of a parent's children, one of another's
        {u"y.mbfprt"},                     //
        {u"x.mbfprt", u"y.mbfprt"},        // every child of the project
        {u"co-op.mbfasm", u"coop.mbfasm"}, // only the tied siblings
        {u"z.mbfprt"},                     // the other project's only child
        {u"a.mbfasm", u"x.mbfprt"},        // an item and one below it
    };
    for (const auto& marked : cases) {
        std::string label;
        trelMemTreeItemSet set; // from the smallest table: it grows while climbing
        for (const char16_t* name : marked) {
            label += Ascii(name) + " ";
            set.InsertWithAncestors(Item(name));
        }
        SCOPED_TRACE(label);
        ASSERT_TRUE(set.HasChildCounts());
        // Each item's count is the number of its children in the set.
        for (const auto& [item, depth] : whole.visits) {
            trelMemTreeItem* one = nullptr;
            const size_t counted = set.ChildrenInSet(item, one);
            size_t inSet = 0;
            for (trelMemTreeItem* child : item->Children())
                inSet += set.Contains(child) ? 1 : 0;
            EXPECT_EQ(counted, set.Contains(item) ? inSet : 0u) << Ascii(item->GetName());
            if (counted > 0) {
                EXPECT_TRUE(one && set.Contains(one) && item->HasChild(one->GetName()));
            }
        }
        Recorder restricted;
        root->WalkForFind(restricted, trelStringView(), trelStringView(), &set);
        EXPECT_EQ(restricted.visits, Restricted(whole.visits, set));
    }
}

} // namespace

// Lookups answer for the items put in and only for them, however many share
// the filter's bits and however often the table grew (addresses only: the
// set never reads an item it is asked about).
TEST(ItemSet, ContainsExactlyTheItemsPutIn)
{
    std::vector<uint64_t> storage(40000);
    auto at = [&](size_t i) { return reinterpret_cast<const trelMemTreeItem*>(&storage[i]); };
    for (size_t count : {1u, 100u, 20000u}) {
        SCOPED_TRACE(count);
        trelMemTreeItemSet set;
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(set.Insert(at(2 * i)));
        EXPECT_FALSE(set.Insert(at(0)));
        EXPECT_EQ(set.Size(), count);
        size_t wrong = 0;
        for (size_t i = 0; i < storage.size(); ++i)
            wrong += set.Contains(at(i)) != (i % 2 == 0 && i < 2 * count);
        EXPECT_EQ(wrong, 0u);
    }
}
