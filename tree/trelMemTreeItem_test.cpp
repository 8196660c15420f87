/*
 * Tests the memory tree's items through the test vault fixture, whose helpers add projects and
 * documents to `m_tree` and look items up by name. They check that names match without regard to
 * case, that types come from the extension map, and that refused links leave both sides unchanged.
 * They also cover the child-name index, display order and positions, sorting while another thread
 * reads, the shared row memo, and walks over items reached by more than one path.
 */
#include "tree/trelMemTreeItem.h"

#include "search/trelFindDocumentInfo.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelMemTreeTestVault.h"

#include "datamgr/trelDataManager.h"
#include "platform/trelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

using MemTreeItemTest = trelMemTreeTestVault;

// `Doc` returns null when a name that folds to the same text already exists, so the upper-case
// spelling is refused and both spellings find the first item.
TEST_F(MemTreeItemTest, NamesDifferingOnlyInCaseAreOneItem)
{
    Project(u"P");
    ASSERT_NE(Doc(u"Bracket.mbfprt", u"P"), nullptr);
    EXPECT_EQ(Doc(u"BRACKET.MBFPRT", u"P"), nullptr);
    EXPECT_EQ(m_tree.FindItem(u"bracket.mbfprt"), Item(u"Bracket.mbfprt"));
    // Hyphens and full-width letters make other names, even where the
    // display order counts them equal.
    EXPECT_NE(Doc(u"co-op.mbfprt", u"P"), nullptr);
    EXPECT_NE(Doc(u"coop.mbfprt", u"P"), nullptr);
    EXPECT_NE(Doc(u"\uFF21.mbfprt", u"P"), nullptr); // full-width A
    EXPECT_NE(Doc(u"A.mbfprt", u"P"), nullptr);
}

// `withShort` is the expected type while the short extensions "prt", "asm" and "drw" are mapped,
// `withoutShort` the type after the setting is turned off. Only the last extension counts, so
// "a.prt.bak" gives 5, and a name ending in a dot gives 5 as well.
TEST_F(MemTreeItemTest, TypeFollowsTheExtensionMap)
{
    struct Case {
        const char16_t* name;
        int withShort;
        int withoutShort;
    } cases[] = {
        {u"noext", 5, 5}, {u"a.mbfdrw", 4, 4}, {u"a.MBFPRT", 3, 3}, {u"a.mbfasm", 2, 2},  {u"a.prt", 3, 5},
        {u"a.Asm", 2, 5}, {u"a.drw", 4, 5},    {u"a.txt", 5, 5},    {u"a.prt.bak", 5, 5}, {u"trailing.", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.name));
        EXPECT_EQ(m_tree.GetTypeFromName(c.name), c.withShort);
    }
    // An item made with a short extension takes its type when it is made, here 3 for ".prt".
    trelMemTreeItem* item = Doc(u"typed.prt", u"");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetType(), 3);

    trelGlobalSettings settings;
    m_om.GetGlobalSettings(settings);
    // The map is built from the settings only when `InitExtensionTypeMap` runs, so it must be
    // called again after the setting changes, or the old short extensions would still be mapped.
    settings.RecognizeShortExtensionsAsZQ = 0;
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    m_tree.InitExtensionTypeMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.name));
        EXPECT_EQ(m_tree.GetTypeFromName(c.name), c.withoutShort);
    }
}

// The set-up chain is asm1 over part over asm2. Each refused case is checked by counting the
// children of one side and the parents of the other before and after, so a half-made link would
// show as a changed count.
TEST_F(MemTreeItemTest, LinkRulesRefuseWithoutChangingEitherSide)
{
    trelMemTreeItem* p = Project(u"P");
    trelMemTreeItem* q = Project(u"Q");
    trelMemTreeItem* asm1 = Doc(u"a.mbfasm", u"P");
    trelMemTreeItem* part = Doc(u"b.mbfprt", u"P");
    trelMemTreeItem* root = m_tree.GetRoot();
    ASSERT_TRUE(p && q && asm1 && part && root);
    trelMemTreeItem* asm2 = Doc(u"c.mbfasm", u"P");
    ASSERT_EQ(trelMemTreeManager::Link(asm1, part), 1);
    // With this second link, putting asm2 above asm1 would close a loop of three items: asm1 to
    // part to asm2 and back to asm1.
    ASSERT_EQ(trelMemTreeManager::Link(part, asm2), 1);

    struct Case {
        const char* what;
        trelMemTreeItem* parent;
        trelMemTreeItem* child;
    } refused[] = {
        {"project under a document", asm1, q},   {"second project parent", q, part},
        {"document under the root", root, part}, {"the same link twice", asm1, part},
        {"an item under itself", asm1, asm1},    {"a cycle through the parent", part, asm1},
        {"a cycle of three", asm2, asm1},        {"a project under its own sub-project", q, root},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const int children = c.parent->GetChildCount();
        const int parents = c.child->GetParentCount();
        EXPECT_EQ(trelMemTreeManager::Link(c.parent, c.child), 0);
        EXPECT_EQ(c.parent->GetChildCount(), children);
        EXPECT_EQ(c.child->GetParentCount(), parents);
    }
    // By name: a missing item is never created.
    EXPECT_EQ(asm1->AddChild(u"missing.mbfprt"), 0);
    EXPECT_EQ(m_tree.FindItem(u"missing.mbfprt"), nullptr);
    // Removing by name matches without regard to case and drops only the child's side: the second
    // call finds nothing, while asm1 still lists the child until `RemoveChild` returns 1.
    EXPECT_EQ(part->RemoveParent(u"a.MBFASM"), 1);
    EXPECT_EQ(part->RemoveParent(u"a.mbfasm"), 0);
    EXPECT_EQ(asm1->RemoveChild(u"b.mbfprt"), 1);
    EXPECT_EQ(asm1->GetChildCount(), 0);
}

// Fifty-one children (d00 to d50) still have no index; the 52nd builds it. Lookups through the
// index ignore case.
TEST_F(MemTreeItemTest, ChildNameIndexAppearsPastFiftyAndFollowsRemovalsAndRenames)
{
    trelMemTreeItem* p = Project(u"P");
    for (int i = 0; i < 51; ++i)
        ASSERT_NE(Doc(trel_Format(u"d%02d.txt", i), u"P"), nullptr);
    EXPECT_FALSE(p->HasChildIndex());
    ASSERT_NE(Doc(u"d51.txt", u"P"), nullptr); // the 52nd child
    EXPECT_TRUE(p->HasChildIndex());
    EXPECT_TRUE(p->HasChild(u"D51.TXT"));

    trelMemTreeItem* d10 = Item(u"d10.txt");
    trelMemTreeManager::Unlink(p, d10);
    EXPECT_FALSE(p->HasChild(u"d10.txt"));
    for (int i = 20; i < 30; ++i)
        trelMemTreeManager::Unlink(p, Item(trel_Format(u"d%02d.txt", i)));
    // 52 children less d10 and the ten from d20 to d29 leaves 41.
    EXPECT_EQ(p->GetChildCount(), 41);
    EXPECT_EQ(trelMemTreeManager::Link(p, d10), 1);
    // The second link is refused because d10 is already a child.
    EXPECT_EQ(trelMemTreeManager::Link(p, d10), 0);

    // A renamed child is found under its new name only.
    ASSERT_EQ(m_tree.RenameItem(u"d05.txt", u"renamed.txt"), 1);
    EXPECT_TRUE(p->HasChild(u"renamed.txt"));
    EXPECT_FALSE(p->HasChild(u"d05.txt"));
    ASSERT_NE(Doc(u"d05.txt", u"P"), nullptr); // the old name is free again, and links
    EXPECT_TRUE(p->HasChild(u"d05.txt"));
    // The renamed item is still a child, so linking it again is a duplicate and returns 0.
    EXPECT_EQ(trelMemTreeManager::Link(p, Item(u"renamed.txt")), 0);
}

// withparts.mbfasm comes first because it has a part child. The sub-projects sort after every
// document and ignore case, so "Sub A" comes before "sub b".
TEST_F(MemTreeItemTest, ChildrenComeOutInDisplayOrder)
{
    Project(u"P");
    Project(u"sub b", u"P");
    Project(u"Sub A", u"P");
    for (const char16_t* name : {u"z.mbfprt", u"a.mbfprt", u"plain.mbfasm", u"withparts.mbfasm", u"b.mbfdrw",
                                 u"A.mbfdrw", u"notes.txt", u"big.doc", u"alpha.txt", u"noext"})
        ASSERT_NE(Doc(name, u"P"), nullptr);
    ASSERT_EQ(trelMemTreeManager::Link(Item(u"withparts.mbfasm"), Item(u"z.mbfprt")), 1);
    // Items with part or assembly children come first, then by type
    // (drawings, assemblies, parts, others by extension), then sub-projects.
    const std::vector<trelString> expected{u"withparts.mbfasm", u"A.mbfdrw",  u"b.mbfdrw", u"plain.mbfasm",
                                           u"a.mbfprt",         u"z.mbfprt",  u"noext",    u"big.doc",
                                           u"alpha.txt",        u"notes.txt", u"Sub A",    u"sub b"};
    EXPECT_EQ(ChildNames(u"P"), expected);
    // Below a document: drawings, other documents, assemblies, parts.
    trelMemTreeItem* top = Item(u"plain.mbfasm");
    for (const char16_t* name : {u"a.mbfprt", u"alpha.txt", u"b.mbfdrw", u"withparts.mbfasm"})
        ASSERT_EQ(trelMemTreeManager::Link(top, Item(name)), 1);
    // Below a document the order changes: the text file comes before the assembly, and
    // withparts.mbfasm no longer leads even though it has a part child.
    EXPECT_EQ(ChildNames(u"plain.mbfasm"),
              (std::vector<trelString>{u"b.mbfdrw", u"alpha.txt", u"withparts.mbfasm", u"a.mbfprt"}));
}

// The ties follow the code-point order of the folded text: hyphen and apostrophe sort below
// letters, so "co-op" comes before "coop" and "d'or" before "dor". Full-width B and "é" sort above
// ASCII letters, so they follow "bee" and "eclair".
TEST_F(MemTreeItemTest, OrderIgnoresCaseHyphensApostrophesAndWidth)
{
    Project(u"P");
    const std::vector<trelString> names{u"coop.mbfprt", u"co-op.mbfprt",       u"cab.mbfprt",      u"Cz.mbfprt",
                                        u"d'or.mbfprt", u"\u00E9clair.mbfprt", u"\uFF22ee.mbfprt", u"eclair.mbfprt",
                                        u"bee.mbfprt",  u"dor.mbfprt"};
    for (const trelString& name : names)
        ASSERT_NE(Doc(name, u"P"), nullptr);
    // Names that collate equal stay apart, ordered by their folded text.
    const std::vector<trelString> expected{u"bee.mbfprt",    u"\uFF22ee.mbfprt",   u"cab.mbfprt",  u"co-op.mbfprt",
                                           u"coop.mbfprt",   u"Cz.mbfprt",         u"d'or.mbfprt", u"dor.mbfprt",
                                           u"eclair.mbfprt", u"\u00E9clair.mbfprt"};
    EXPECT_EQ(ChildNames(u"P"), expected);
}

TEST_F(MemTreeItemTest, PositionsAndLastChildFollowTheSortedList)
{
    Project(u"P");
    Doc(u"b.mbfprt", u"P");
    Doc(u"a.mbfprt", u"P");
    trelMemTreeItem* p = Item(u"P");
    // Position lookup ignores case, and the sorted list puts a.mbfprt at 0 even though b.mbfprt
    // was added first.
    EXPECT_EQ(p->IndexOfChild(u"A.MBFPRT"), 0);
    EXPECT_EQ(p->IndexOfChild(u"none"), -1);
    EXPECT_EQ(p->GetLastChild()->GetName(), u"b.mbfprt");
    // The name starts non-empty so the test can show that an out-of-range position clears it.
    trelString name = u"x";
    EXPECT_FALSE(p->GetChildNameAt(2, name));
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(p->GetChildNameAt(-1, name));
    EXPECT_TRUE(p->GetChildNameAt(1, name));
    EXPECT_EQ(name, u"b.mbfprt");
}

// Find-next reads a child by its position in the list as it stands, under
// the tree's read lock, while another search under the same lock may sort
// that list. Each round unsorts the list and runs the two side by side.
TEST_F(MemTreeItemTest, FindNextReadsAChildByPositionWhileAnotherSearchSortsTheList)
{
    trelMemTreeItem* p = Project(u"P");
    std::vector<trelString> names;
    // The three name patterns mix three types with letters that differ from numeric order, so the
    // sorted list differs from the order of insertion.
    for (int i = 0; i < 24; ++i) {
        names.push_back(trel_Format(i % 3 == 0 ? u"z%02d.mbfdrw" : i % 3 == 1 ? u"y%02d.mbfprt" : u"x%02d.txt", i));
        ASSERT_NE(Doc(names.back(), u"P"), nullptr);
    }
    const auto known = [&names](const trelString& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (int round = 0; round < 1000; ++round) {
        // `ClearSorted` each round makes `SortChildren` rearrange the list again while the reader
        // walks it by position. The reader must always get one of the 24 known names.
        p->ClearSorted();
        std::thread sorter([p] { p->SortChildren(); });
        std::thread reader([&] {
            trelString name;
            for (int64_t i = 0; i < static_cast<int64_t>(names.size()); ++i) {
                ASSERT_TRUE(p->GetChildNameAt(i, name));
                EXPECT_TRUE(known(name)) << Ascii(name);
            }
        });
        sorter.join();
        reader.join();
        // Stops after the first failing round so that one fault does not repeat a thousand times.
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(p->IsSorted());
}

// Searches side by side under the read lock read an item's row memo and
// replace it: each read gives a whole memo that one of them set.
TEST(trelMemTreeItemMemo, RowMemoIsReadAndReplacedBySearchesSideBySide)
{
    trelMemTreeItem item(u"a.mbfprt", TREL_ITEM_PART);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> searches;
    std::atomic<int> torn{0};
    for (int t = 0; t < kThreads; ++t)
        searches.emplace_back([&item, &torn, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto memo = std::make_shared<trelSearchRowMemo>();
                // Each stamp is unique across threads, for example thread 1, round 5 gives 1 ×
                // 2000 + 5 = 2005. The part's revision name is the same number as text, so a memo
                // read with another write's part fails the comparison and counts as torn.
                memo->stamp = static_cast<uint64_t>(t) * kRounds + static_cast<uint64_t>(i);
                auto part = std::make_shared<trelSearchDocumentCache::Part>();
                part->revisionName = trel_Format(u"%d", static_cast<int>(memo->stamp));
                memo->part = std::move(part);
                item.SetSearchRowMemo(std::move(memo));
                const std::shared_ptr<const trelSearchRowMemo> seen = item.GetSearchRowMemo();
                if (!seen || !seen->part ||
                    seen->part->revisionName != trel_Format(u"%d", static_cast<int>(seen->stamp)))
                    ++torn;
            }
        });
    for (std::thread& search : searches)
        search.join();
    EXPECT_EQ(torn.load(), 0);
    ASSERT_NE(item.GetSearchRowMemo(), nullptr);
    // The last memo is held by the item alone.
    EXPECT_EQ(item.GetSearchRowMemo().use_count(), 2);
}

TEST_F(MemTreeItemTest, WalksVisitSharedItemsOncePerPath)
{
    Project(u"P");
    Doc(u"top.mbfasm", u"P");
    Doc(u"left.mbfasm", u"");
    Doc(u"right.mbfasm", u"");
    Doc(u"shared.mbfprt", u"");
    // These four links make a diamond, top over left and right, both over shared, so shared is
    // reached by two paths.
    trelMemTreeManager::Link(Item(u"top.mbfasm"), Item(u"left.mbfasm"));
    trelMemTreeManager::Link(Item(u"top.mbfasm"), Item(u"right.mbfasm"));
    trelMemTreeManager::Link(Item(u"left.mbfasm"), Item(u"shared.mbfprt"));
    trelMemTreeManager::Link(Item(u"right.mbfasm"), Item(u"shared.mbfprt"));
    int visits = 0;
    Item(u"top.mbfasm")
        ->TraverseChildren(
            [&](trelMemTreeItem* item) {
                // A boolean added to an int counts as 0 or 1, so `visits` counts the visits to
                // shared.
                visits += item->GetName() == u"shared.mbfprt";
                return 1;
            },
            true);
    EXPECT_EQ(visits, 2);
    std::vector<trelString> up;
    Item(u"shared.mbfprt")
        ->TraverseParents(
            [&](trelMemTreeItem* item) {
                up.push_back(item->GetName());
                // The callback returns 0 at a project or the root and 1 elsewhere; P is still
                // reached once through each path.
                return item->IsProjectOrRoot() ? 0 : 1;
            },
            false);
    EXPECT_EQ(std::count(up.begin(), up.end(), trelString(u"P")), 2);

    trelMemTreeItemList stack;
    trelStringSet excluded(false, 257);
    Project(u"Sub", u"P");
    Project(u"Hidden", u"P");
    excluded.Add(u"HIDDEN", 1);
    // P has top.mbfasm, Sub and Hidden. The exclusion set drops Hidden, matched without regard to
    // case, leaving 2. With false, only the document is pushed.
    EXPECT_EQ(Item(u"P")->PushChildren(stack, true, &excluded), 2);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.back()->GetName(), u"top.mbfasm"); // the first child on top
    stack.clear();
    EXPECT_EQ(Item(u"P")->PushChildren(stack, false, nullptr), 1);
}

} // namespace
