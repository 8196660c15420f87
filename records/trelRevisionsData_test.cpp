/*
 * Tests trelRevisionsData in memory and through the data manager. The in-memory test covers
 * case-insensitive revision names, archive data, the two times, the check-in-order walk and
 * removal. The upgrade tests store one- and two-column revision tables, give only revision A a
 * file with known times, and check that the data manager returns a four-column table and writes it
 * back. The last test shows that a table already four columns wide is read without being
 * rewritten.
 */
#include "records/trelRevisionsData.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileFunctions.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

TEST(trelRevisionsData, RevisionsAreListedOnceInCheckInOrder)
{
    trelRevisionsData table;
    EXPECT_EQ(table.GetLatestRev(), u"");
    // Names are compared without regard to case, so "A" is refused as a second "a", and later
    // calls reach the revision under any spelling.
    ASSERT_TRUE(table.AddRev(u"a"));
    EXPECT_FALSE(table.AddRev(u"A"));
    ASSERT_TRUE(table.AddRev(u"B"));
    // Four columns even for a table built in memory: revision, archive data, modified time and
    // created time, the order the upgrade expectations below also show.
    EXPECT_EQ(table.GetColCount(), 4);
    EXPECT_EQ(table.GetLatestRev(), u"B");

    EXPECT_FALSE(table.IsArchived(u"a"));
    // Archive data is set under "A" and read back under "a". An unknown name "C" is refused and
    // reads as empty text.
    EXPECT_TRUE(table.SetArchiveData(u"A", u"tape 7"));
    EXPECT_TRUE(table.IsArchived(u"a"));
    EXPECT_EQ(table.GetArchiveData(u"a"), u"tape 7");
    EXPECT_FALSE(table.SetArchiveData(u"C", u"x"));
    EXPECT_EQ(table.GetArchiveData(u"C"), u"");

    int time = 0;
    // The modified time comes first and the created time second: 1000 is read back as modified and
    // 900 as created.
    EXPECT_TRUE(table.SetRevTimes(u"b", 1000, 900));
    EXPECT_TRUE(table.GetModifiedTime(u"B", time));
    EXPECT_EQ(time, 1000);
    EXPECT_TRUE(table.GetCreatedTime(u"B", time));
    EXPECT_EQ(time, 900);
    EXPECT_FALSE(table.GetModifiedTime(u"C", time));
    EXPECT_FALSE(table.SetRevTimes(u"C", 1, 1));

    // The walk starts at the first revision checked in and returns empty text after the last one.
    EXPECT_EQ(table.GetNextRev(), u"a");
    EXPECT_EQ(table.GetNextRev(), u"B");
    EXPECT_EQ(table.GetNextRev(), u"");

    // Removal succeeds once only. Removing "a", which is not the latest, leaves "B" as the latest.
    EXPECT_TRUE(table.RemoveRev(u"A"));
    EXPECT_FALSE(table.RemoveRev(u"A"));
    EXPECT_EQ(table.GetLatestRev(), u"B");
}

struct UpgradeCase {
    const char* name;
    // A table file's text in the format trel_TableFileBytes takes. The header's second field is
    // the column count, 1 or 2 here.
    const char* stored;           // the file's text
    const char16_t* expectedRowA; // cells of row A after the upgrade, '|' after each
    const char16_t* expectedRowB;
};

// Lets gtest print a parameter as its case name in failure messages.
void PrintTo(const UpgradeCase& c, std::ostream* os)
{
    *os << c.name;
}

class trelRevisionsDataUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

// The revision A has its file in the vault, B has none.
TEST_P(trelRevisionsDataUpgrade, OlderLayoutsGainTheFileTimes)
{
    const UpgradeCase& c = GetParam();
    trelTempVault vault;
    const trelString folder = vault.Sub(u"projects\\P\\bracket_mbfprt\\");
    // The data manager is asked below for document "bracket.mbfprt" in project "P", and the test
    // expects it to read this file in folder bracket_mbfprt.
    ASSERT_TRUE(trel_WriteTestFile(folder + u"revisions.trel", trel_TableFileBytes(c.stored)));
    const trelString fileA = folder + u"A\\_mbfprt";
    // Only revision A has a file here. Its modified time 1200000000 and created time 1100000000
    // are what the upgrade is expected to copy into A's row.
    ASSERT_TRUE(trel_WriteTestFile(fileA, "part"));
    ASSERT_TRUE(trel_SetFileModifiedTime(fileA, 1200000000));
    ASSERT_TRUE(trel_SetFileCreatedTime(fileA, 1100000000));

    {
        // The old layout refuses new revisions until it is upgraded.
        trelRevisionsData raw;
        // Use with trelUse::Rows reads the file as stored and does not upgrade it, so the one- or
        // two-column table still refuses a new revision.
        ASSERT_TRUE(raw.Use(folder + u"revisions.trel", trelUse::Rows));
        EXPECT_FALSE(raw.AddRev(u"C"));
    }

    trelDataManager dm;
    // The data manager's copy is the upgraded one, and the caller owns it.
    std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(u"bracket.mbfprt", u"P"));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->GetColCount(), 4);
    auto rowText = [&](int row) {
        trelString text;
        for (int column = 0; column < 4; ++column)
            text += table->GetCellString(row, column) + u"|";
        return text;
    };
    // For example, in the OneColumn case A gets an empty archive cell and then its file's two
    // times. B has no file, so its times are -1.
    EXPECT_EQ(rowText(0), c.expectedRowA);
    EXPECT_EQ(rowText(1), c.expectedRowB);
    // Once the table has four columns it takes a new revision.
    EXPECT_TRUE(table->AddRev(u"C"));

    trelRevisionsData written;
    // A fresh read shows that the upgrade reached the file: four columns, with A's modified time
    // in cell 2.
    ASSERT_TRUE(written.Use(folder + u"revisions.trel", trelUse::Rows));
    EXPECT_EQ(written.GetColCount(), 4);
    EXPECT_EQ(written.GetCellString(0, 2), u"1200000000");
}

INSTANTIATE_TEST_SUITE_P(Layouts, trelRevisionsDataUpgrade,
                         ::testing::Values(UpgradeCase{"OneColumn", "#D2\t1\r\nA\r\nB\r\n",
                                                       u"A||1200000000|1100000000|", u"B||-1|-1|"},
                                           UpgradeCase{"TwoColumns", "#D2\t2\r\nA\t\r\nB\ttape 7\r\n",
                                                       u"A||1200000000|1100000000|", u"B|tape 7|-1|-1|"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(trelRevisionsData, CurrentLayoutIsLeftAsItIs)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\P\\a_txt\\revisions.trel");
    // One row already in four columns, the current layout.
    const std::string stored = trel_TableFileBytes("#D1\t4\nA\t\t5\t6\n");
    ASSERT_TRUE(trel_WriteTestFile(path, stored));
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(u"a.txt", u"P"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetCellString(0, 2), u"5");
    // The file's bytes are unchanged, so reading a current layout does not rewrite it.
    EXPECT_EQ(trel_ReadTestFile(path), stored);
    // Without a project and without the document pool there is no table.
    EXPECT_EQ(dm.GetRevisionsData(u"a.txt", u""), nullptr);
}

} // namespace
