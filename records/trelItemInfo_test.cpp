/*
 * Tests the item list and its entries. The tests cover removal while the cursor walks the list,
 * the state an item derives from its configurations, sorting by document type then name, the
 * changed flags that SetItem and the setters raise, and type names with type lookup through the
 * record services. The Names helper reads a list from a reset cursor, so each call sees every
 * entry in order.
 */
#include "records/trelItemInfo.h"

#include "platform/trelCaseFold.h"
#include "platform/trelTextConvert.h"
#include "records/trelConfigInfo.h"
#include "records/trelRecordServices.h"

#include <gtest/gtest.h>

namespace {

// Resets the cursor first, so a test's earlier walk does not hide entries. Afterwards the cursor
// is left past the end, which is why GetNext then gives null.
std::vector<std::string> Names(trelItemInfo& list)
{
    std::vector<std::string> out;
    list.ResetCursor();
    while (trelItemEntry* e = list.GetNext())
        out.push_back(trel_Utf16ToUtf8(e->GetName()));
    return out;
}

} // namespace

TEST(trelItemInfo, RemoveEntryWhileIterating)
{
    trelItemInfo list;
    for (auto name : {u"one", u"two", u"three"})
        list.AddEntry()->SetName(name);
    list.ResetCursor();
    list.GetNext();
    trelItemEntry* second = list.GetNext();
    // The name matches in any case. The cursor had already passed "two", and the next GetNext goes
    // on to "three".
    EXPECT_TRUE(list.RemoveEntry(u"TWO"));
    (void)second; // deleted by the list
    trelItemEntry* next = list.GetNext();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetName(), u"three");
    EXPECT_FALSE(list.RemoveEntry(u"absent"));
    // An entry found in a list removes itself through its parent list.
    EXPECT_TRUE(list.Find(u"three")->RemoveFromParent());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"one"}));
    EXPECT_EQ(list.GetNext(), nullptr);

    // An entry never added to a list has no parent, so it removes nothing.
    trelItemEntry orphan;
    EXPECT_FALSE(orphan.RemoveFromParent());
}

TEST(trelItemInfo, StateSummary)
{
    struct Case {
        std::vector<int32_t> configStates;
        int32_t expected;
    } cases[] = {{{3, 2}, 2}, {{}, 0}, {{2, 1, 3}, 1}, {{3}, 3}, {{0, 0}, 0}, {{2, 0}, 2}};
    for (const auto& c : cases) {
        trelItemEntry item;
        for (int32_t s : c.configStates)
            item.GetConfigInfo()->AddEntry()->SetState(s);
        // Streams the case's configuration count so a failure shows which case failed.
        EXPECT_EQ(item.GetState(), c.expected) << c.configStates.size();
    }
    trelItemEntry stored;
    stored.SetState(2);
    stored.GetConfigInfo()->AddEntry()->SetState(1);
    EXPECT_EQ(stored.GetState(), 2); // a stored state is not recomputed
    // SetState returns the previous stored state. Storing 0 clears it, so GetState recomputes from
    // the single configuration and gives 1.
    EXPECT_EQ(stored.SetState(0), 2);
    EXPECT_EQ(stored.GetState(), 1);
}

TEST(trelItemInfo, SortByTypeAndName)
{
    trelItemInfo list;
    struct {
        const char16_t* name;
        int32_t type;
    } items[] = {{u"a", 4}, {u"b", 3}, {u"c", 2}, {u"Z", 7}, {u"y", -1}, {u"B2", 3}};
    for (auto& i : items) {
        trelItemEntry* e = list.AddEntry();
        // SetInfo leaves the type to SetDocType, which is set on the next line.
        e->SetInfo(i.name, u"", u"", u"", u"", u"", 0);
        e->SetDocType(i.type);
    }
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "Z", "y", "B2"}));
    list.SortByTypeAndName();
    // Assembly, parts, drawing, then the rest by name; an entry read from a
    // message (type -1) sorts with the rest.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c", "b", "B2", "a", "y", "Z"}));
}

TEST(trelItemInfo, SetItemAndChangeFlags)
{
    trelItemInfo list;
    EXPECT_FALSE(list.IsChanged());
    list.ClearEntries();
    EXPECT_FALSE(list.IsChanged()); // an empty list is left untouched
    EXPECT_TRUE(list.SetItem(u"bolt.prt", u"A", u"M6", 4, 0));
    // The differently cased name merges into the first item. Its revision and library flag take
    // the later values, and configuration "M8" is added.
    EXPECT_TRUE(list.SetItem(u"BOLT.PRT", u"B", u"M8", 2, 1));
    // "m6" matches configuration "M6", whose quantity is replaced by 5 rather than added. The
    // total is therefore 5 + 2 = 7.
    EXPECT_TRUE(list.SetItem(u"bolt.prt", u"B", u"m6", 5, 1));
    ASSERT_EQ(list.GetCount(), 1);
    trelItemEntry* bolt = list.Find(u"bolt.prt");
    EXPECT_EQ(bolt->GetRev(), u"B");
    EXPECT_EQ(bolt->GetIsLibraryDoc(), 1);
    EXPECT_EQ(bolt->GetConfigInfo()->GetCount(), 2);
    EXPECT_EQ(bolt->GetConfigInfo()->Find(u"M6")->GetQuantity(), 5);
    EXPECT_EQ(bolt->GetTotalQuantity(), 7);
    EXPECT_TRUE(list.IsChanged());

    // With the second argument true, the entries' flags are cleared as well as the list's.
    list.SetChanged(false, true);
    EXPECT_FALSE(list.IsChanged());
    bolt->SetLinkType(1); // does not mark changed
    EXPECT_FALSE(list.IsChanged());
    bolt->SetDesc(u"d");
    EXPECT_TRUE(list.IsChanged());
    list.SetChanged(false, true);
    EXPECT_TRUE(bolt->GetConfigInfo()->Remove(u"M8")); // a change below the item latches
    EXPECT_TRUE(list.IsChanged());
    // With false, only the list's own flag is cleared, and the item's change still shows through
    // the list.
    list.SetChanged(false, false);
    EXPECT_TRUE(list.IsChanged()); // the item still reports its change

    trelItemEntry single;
    // An item with no configurations counts as a quantity of 1.
    EXPECT_EQ(single.GetTotalQuantity(), 1);
    EXPECT_FALSE(single.GetConfigInfo()->Remove(u"x"));
    // A failed removal does not mark the configuration list changed.
    EXPECT_FALSE(single.GetConfigInfo()->IsChanged());
}

TEST(trelItemInfo, NamesAndTypes)
{
    struct {
        int32_t type;
        const char16_t* name;
    } cases[] = {{0, u"Other"},   {1, u"Project"}, {2, u"Assembly"}, {3, u"Part"},
                 {4, u"Drawing"}, {5, u"Unknown"}, {-1, u"Unknown"}};
    for (auto& c : cases)
        EXPECT_EQ(GetItemTypeName(c.type), c.name) << c.type;

    trelItemEntry item;
    // Before any name is set, the type is -1.
    EXPECT_EQ(item.GetDocType(), -1);
    item.SetName(u"a.drw");
    EXPECT_EQ(item.GetDocType(), 0); // no server core: no type known
    trelRecordServices services;
    // Compares the last three characters in any case, so "b.DRW" maps to 4.
    services.getDocType = [](trelStringView name) {
        return trel_EqualsNoCase(name.substr(name.size() - 3), u"drw") ? 4 : 0;
    };
    // The services are process-wide, so they are reset to defaults at the end for other tests.
    trel_SetRecordServices(services);
    item.SetName(u"b.DRW");
    EXPECT_EQ(item.GetDocType(), 4);
    item.SetInfo(u"c.prt", u"", u"", u"", u"", u"", 0);
    EXPECT_EQ(item.GetDocType(), 4); // SetInfo does not learn the type
    trel_SetRecordServices(trelRecordServices());
}
