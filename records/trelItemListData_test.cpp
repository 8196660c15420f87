/*
 * Tests the shared list base through its three lists. SetItem is keyed by name and replaces a row
 * only on request, and it refuses a table of another width. A parameterised read shows which
 * column each list uses for description, number and project.
 */
#include "records/trelItemListData.h"

#include "records/trelItemEntry.h"
#include "records/trelRefDrawingData.h"
#include "records/trelReferenceData.h"
#include "records/trelWhereUsedData.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Joins every field with "|" and shows the library flag as "lib" or "-", so that one string
// comparison checks a whole item.
trelString ItemText(const trelItemEntry& item)
{
    return item.GetName() + u"|" + item.GetRev() + u"|" + item.GetDesc() + u"|" + item.GetNumber() + u"|" +
           item.GetProject() + u"|" + item.GetProjectDesc() + u"|" + (item.GetIsLibraryDoc() ? u"lib" : u"-");
}

TEST(trelItemListData, SetItemReplacesARowOnlyWhenAsked)
{
    trelReferenceData table;
    ASSERT_TRUE(table.SetItem(u"bolt.mbfprt", u"A", u"1", u"Bolt", u"B-1", u"Parts", false));
    ASSERT_TRUE(table.SetItem(u"nut.mbfprt", u"A", u"1", u"Nut", u"N-1", u"Parts", false));

    // The name is matched in another case and refused without replace, so row 0 keeps revision
    // "A".
    EXPECT_FALSE(table.SetItem(u"BOLT.mbfprt", u"C", u"1", u"x", u"x", u"x", false));
    EXPECT_EQ(table.GetCellString(0, 1), u"A");

    // With replace, the matching row is overwritten in place and takes the new spelling. The row
    // count stays at 2.
    EXPECT_TRUE(table.SetItem(u"BOLT.mbfprt", u"C", u"1", u"Bolt M6", u"B-2", u"Parts", true));
    EXPECT_EQ(table.GetRowCount(), 2);
    trelStringArray row;
    ASSERT_TRUE(table.GetRow(0, row));
    EXPECT_EQ(row, (trelStringArray{u"BOLT.mbfprt", u"C", u"1", u"Bolt M6", u"B-2", u"Parts"}));

    // A table of another width takes no row.
    trelWhereUsedData other;
    ASSERT_TRUE(other.AddRow(6));
    EXPECT_FALSE(other.SetItem(u"a", u"A", u"", u"", u"", false));
}

struct ReadCase {
    const char* name;
    trelItemListData* (*make)();
    trelStringArray cells;
    const char16_t* expected;
};

// Lets gtest print a parameter by its case name in failure output.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class trelItemListDataRead : public ::testing::TestWithParam<ReadCase> {};

// Each list reads its own columns; without the object manager there is no
// project description, and no item read here is a library document.
TEST_P(trelItemListDataRead, GetNextItemReadsTheListsColumns)
{
    const ReadCase& c = GetParam();
    std::unique_ptr<trelItemListData> table(c.make());
    ASSERT_TRUE(table->AddRowFromArray(c.cells));

    trelItemEntry item;
    // The library flag is set beforehand to show that the read clears it back to "-".
    item.SetIsLibraryDoc(1);
    // A null record is refused before the row is read, so the next call still gets the only row.
    EXPECT_FALSE(table->GetNextItem(nullptr));
    ASSERT_TRUE(table->GetNextItem(&item));
    EXPECT_EQ(ItemText(item), c.expected);
    // The table holds one row, so a second read is past the end.
    EXPECT_FALSE(table->GetNextItem(&item));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, trelItemListDataRead,
    ::testing::Values(ReadCase{"References",
                               [] { return static_cast<trelItemListData*>(new trelReferenceData); },
                               {u"bolt.mbfprt", u"A", u"1", u"Bolt", u"B-1", u"Parts"},
                               u"bolt.mbfprt|A|Bolt|B-1|Parts||-"},
                      ReadCase{"Drawings",
                               [] { return static_cast<trelItemListData*>(new trelRefDrawingData); },
                               {u"frame.mbfdrw", u"B", u"1", u"Frame", u"D-9", u"Plant"},
                               u"frame.mbfdrw|B|Frame|D-9|Plant||-"},
                      // Where-used: column 2 is the number, column 3 the description.
                      ReadCase{"WhereUsed",
                               [] { return static_cast<trelItemListData*>(new trelWhereUsedData); },
                               {u"frame.mbfasm", u"C", u"F-3", u"Frame", u"Plant"},
                               u"frame.mbfasm|C|Frame|F-3|Plant||-"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
