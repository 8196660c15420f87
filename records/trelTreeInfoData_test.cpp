/*
 * Tests trelTreeInfoData. It covers entries round-tripping through the ten columns, lookups in any
 * letter case, and lookups that stay right after rows are renamed, removed, added or reloaded. It
 * also covers names held twice in two cases, moving a row between tables, and the upgrade of 5-,
 * 8- and 9-column files through the data manager. Finally it checks an upgrade whose write fails,
 * the status refresh from property tables, and the walk over names. File-based tests place
 * treeinfo.trel in a temporary vault under projects\P\tvxrc, where the data manager looks for
 * project P.
 */
#include "records/trelTreeInfoData.h"

#include "datamgr/trelDataManager.h"
#include "platform/trelFormat.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

// Every field gets a value other than its default, so each column shows up in the round trip:
// times 100 and 200, library 2, and the flag true, stored as "1".
trelTreeInfoDataEntry Entry(trelStringView name, trelStringView revision)
{
    trelTreeInfoDataEntry entry;
    entry.SetName(name);
    entry.SetNumber(u"N-1");
    entry.SetDescription(u"Housing");
    entry.SetRevision(revision);
    entry.SetOwner(u"ann");
    entry.SetStatus(u"Released");
    entry.SetCreatedTime(100);
    entry.SetModifiedTime(200);
    entry.SetLibraryType(2);
    entry.SetNotRevisionManaged(true);
    return entry;
}

TEST(trelTreeInfoData, EntriesGoIntoTheirColumnsAndBack)
{
    trelTreeInfoData table;
    trelTreeInfoDataEntry in = Entry(u"housing.mbfprt", u"B");
    ASSERT_TRUE(table.SetEntryFromRecord(&in));
    trelStringArray row;
    ASSERT_TRUE(table.GetRow(0, row));
    // The cells follow column order, not setter order: number and description come before the
    // revision, and the numbers are decimal text.
    EXPECT_EQ(row, (trelStringArray{u"housing.mbfprt", u"N-1", u"Housing", u"B", u"ann", u"Released", u"100", u"200",
                                    u"2", u"1"}));

    trelTreeInfoDataEntry out;
    // The lookup is not case-sensitive, so "HOUSING.mbfprt" finds the row stored as
    // "housing.mbfprt".
    ASSERT_TRUE(table.GetEntry(u"HOUSING.mbfprt", out));
    EXPECT_EQ(out.GetNumber(), u"N-1");
    EXPECT_EQ(out.GetRevision(), u"B");
    EXPECT_EQ(out.GetModifiedTime(), 200);
    EXPECT_EQ(out.GetLibraryType(), 2);
    EXPECT_TRUE(out.GetNotRevisionManaged());

    // Setting it again changes the row in place.
    EXPECT_TRUE(table.SetEntry(u"Housing.MBFPRT", u"C", u"", u"", u"", u"", 0, 0, 0, false));
    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(table.GetCellString(0, 3), u"C");
    // A false flag is stored as "0".
    EXPECT_EQ(table.GetCellString(0, 9), u"0");

    // An empty name is refused even though the table is already ten wide.
    EXPECT_FALSE(table.SetEntry(u"", u"A", u"", u"", u"", u"", 0, 0, 0, false));
    EXPECT_FALSE(table.SetEntryFromRecord(nullptr));
}

TEST(trelTreeInfoData, LookupsSeeRowsChangedSinceTheIndexWasBuilt)
{
    trelTreeInfoData table;
    ASSERT_TRUE(table.SetEntry(u"a.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false));
    // Status and revision are set through names spelled in another case than the stored ones.
    ASSERT_TRUE(table.SetStatus(u"A.TXT", u"Draft"));
    ASSERT_TRUE(table.SetEntry(u"b.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false));
    EXPECT_TRUE(table.SetLatestRevision(u"B.txt", u"C"));

    ASSERT_TRUE(table.RenameEntry(u"a.txt", u"z.txt"));
    // After the rename the old name is not found and the new one is, so the lookup follows the
    // changed key.
    EXPECT_FALSE(table.SetStatus(u"a.txt", u"x"));
    EXPECT_TRUE(table.SetStatus(u"z.txt", u"x"));

    trelError removed = table.RemoveEntry(u"z.txt");
    EXPECT_EQ(removed.GetCode(), 0);
    trelError missing = table.RemoveEntry(u"z.txt");
    // 22 is the code returned for a name that is not listed.
    EXPECT_EQ(missing.GetCode(), 22);
    EXPECT_EQ(table.GetRowCount(), 1);
    // b.txt moved up to row 0 when z.txt was removed and keeps revision C from before.
    EXPECT_EQ(table.GetCellString(0, 3), u"C");
}

TEST(trelTreeInfoData, NameHeldInTwoCasesIsFoundAndNeverAddedAgain)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\P\\tvxrc\\treeinfo.trel");
    // Three rows of ten columns. The first two names differ only in letter case.
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#0\r\n#D3\t10\r\n"
                                                             "Part.prt\t1\t\tA\t\t\t0\t0\t0\t0\r\n"
                                                             "PART.prt\t2\t\tA\t\t\t0\t0\t0\t0\r\n"
                                                             "b.prt\t3\t\tA\t\t\t0\t0\t0\t0\r\n")));
    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> table(dm.GetTreeInfoData(u"P"));
    ASSERT_TRUE(table);

    trelTreeInfoDataEntry entry;
    ASSERT_TRUE(table->GetEntry(u"part.prt", entry));
    // The first of the two rows is the one found: its number is 1.
    EXPECT_EQ(entry.GetNumber(), u"1");
    // The row after the duplicate is found as well.
    ASSERT_TRUE(table->GetEntry(u"B.PRT", entry));
    EXPECT_EQ(entry.GetNumber(), u"3");

    // Both calls update existing rows and append nothing. Row 1, the second spelling, keeps its
    // number "2".
    EXPECT_TRUE(table->SetEntry(u"part.PRT", u"B", u"", u"9", u"", u"", 0, 0, 0, false));
    EXPECT_TRUE(table->SetEntry(u"b.prt", u"B", u"", u"8", u"", u"", 0, 0, 0, false));
    EXPECT_EQ(table->GetRowCount(), 3);
    EXPECT_EQ(table->GetCellString(0, 1), u"9");
    EXPECT_EQ(table->GetCellString(1, 1), u"2");
    EXPECT_EQ(table->GetCellString(2, 1), u"8");
}

// A table asked many times answers the later lookups as it answered the
// first ones, whatever way it finds them: a name in any case, a name held in
// two cases (the first row), a name renamed, removed and added.
TEST(trelTreeInfoData, ManyLookupsOnOneTableAnswerAsTheFirstOnes)
{
    trelTreeInfoData table;
    for (const char16_t* name : {u"a.txt", u"Part.prt", u"PART.prt", u"b.txt"})
        ASSERT_TRUE(table.AddRowFromArray({name, u"", u"", u"A", u"", u"", u"0", u"0", u"0", u"0"}));
    auto revisionOf = [&](trelStringView name) {
        trelTreeInfoDataEntry entry;
        return table.GetEntry(name, entry) ? entry.GetRevision() : trelString(u"none");
    };
    // Each round makes six lookups: SetLatestRevision, RenameEntry and four revisionOf calls. The
    // eight row-by-row scans are spent in round 1, and later rounds go through the index path.
    // With Part.prt and PART.prt both present, that path falls back to scanning.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // "PART.PRT" reaches row 1, Part.prt, the first of the pair. Row 2 keeps revision A.
        ASSERT_TRUE(table.SetLatestRevision(u"PART.PRT", trel_Format(u"R%d", round)));
        EXPECT_EQ(table.GetCellString(1, 3), trel_Format(u"R%d", round));
        EXPECT_EQ(table.GetCellString(2, 3), u"A");
        EXPECT_EQ(revisionOf(u"B.TXT"), u"A");
        EXPECT_EQ(revisionOf(u"missing.txt"), u"none");
        // a.txt and c.txt swap back and forth, so every round changes a key.
        const trelString from = round % 2 ? u"c.txt" : u"a.txt";
        const trelString to = round % 2 ? u"a.txt" : u"c.txt";
        ASSERT_TRUE(table.RenameEntry(from, to));
        EXPECT_EQ(revisionOf(from), u"none");
        EXPECT_EQ(revisionOf(to), u"A");
    }
    ASSERT_TRUE(table.RemoveEntry(u"b.txt").IsOK());
    EXPECT_EQ(revisionOf(u"b.txt"), u"none");
    // After the removal, "B.txt" is appended as a new row, bringing the count back to 4. Later
    // lookups find it in any case.
    ASSERT_TRUE(table.SetEntry(u"B.txt", u"Z", u"", u"", u"", u"", 0, 0, 0, false));
    EXPECT_EQ(table.GetRowCount(), 4);
    EXPECT_EQ(revisionOf(u"b.TXT"), u"Z");
}

TEST(trelTreeInfoData, LookupsFollowTheTableLoadedAgain)
{
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\P\\tvxrc\\treeinfo.trel");
    trelTreeInfoData table;
    // The path is set without loading, so the first rows exist only in memory until Reload reads
    // the file written below.
    table.SetFilePath(path);
    ASSERT_TRUE(table.SetEntry(u"a.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false));
    ASSERT_TRUE(table.SetEntry(u"b.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false));
    ASSERT_TRUE(table.SetStatus(u"b.txt", u"Draft"));
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#0\r\n#D2\t10\r\n"
                                                             "c.txt\t\t\tA\t\t\t0\t0\t0\t0\r\n"
                                                             "b.txt\t\t\tA\t\t\t0\t0\t0\t0\r\n")));
    // The row count is 2 both before and after the reload, but a.txt has given way to c.txt at row
    // 0.
    ASSERT_TRUE(table.Reload());
    EXPECT_TRUE(table.SetStatus(u"B.TXT", u"Released"));
    // b.txt is row 1 in the reloaded file, and the lookup finds it there.
    EXPECT_EQ(table.GetCellString(1, 5), u"Released");
    EXPECT_FALSE(table.SetStatus(u"a.txt", u"x"));
    // c.txt, which came only from the file, is updated in place, so the count stays 2.
    EXPECT_TRUE(table.SetEntry(u"c.txt", u"B", u"", u"", u"", u"", 0, 0, 0, false));
    EXPECT_EQ(table.GetRowCount(), 2);
}

TEST(trelTreeInfoData, MoveEntryTakesTheRowFromTheSource)
{
    trelTreeInfoData source, target;
    trelTreeInfoDataEntry in = Entry(u"a.mbfdrw", u"A");
    ASSERT_TRUE(source.SetEntryFromRecord(&in));

    // A missing name and a null source both return false. The source keeps its row, which is why
    // the move below still succeeds.
    EXPECT_FALSE(target.MoveEntry(u"missing", &source));
    EXPECT_FALSE(target.MoveEntry(u"a.mbfdrw", nullptr));
    ASSERT_TRUE(target.MoveEntry(u"A.MBFDRW", &source));
    // The row has left the source, and the target holds it with all fields intact.
    EXPECT_EQ(source.GetRowCount(), 0);
    trelTreeInfoDataEntry out;
    ASSERT_TRUE(target.GetEntry(u"a.mbfdrw", out));
    EXPECT_EQ(out.GetOwner(), u"ann");
    EXPECT_EQ(out.GetCreatedTime(), 100);
}

struct UpgradeCase {
    const char* name;
    // A tab-separated row that starts with name, number, description, revision and owner, as long
    // as the column count says.
    const char* row; // the stored row of housing.mbfprt
    int columns;
    const char16_t* last; // the cells from column 5 on after the upgrade
};

void PrintTo(const UpgradeCase& c, std::ostream* os)
{
    *os << c.name;
}

class trelTreeInfoDataUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

// Older widths reach ten columns. Without the object manager the status
// stays empty, the times are unknown (-1), and no document counts as not
// revision-managed; without the CAD library nothing is a library part.
TEST_P(trelTreeInfoDataUpgrade, OlderLayoutsReachTenColumnsAndAreWritten)
{
    const UpgradeCase& c = GetParam();
    trelTempVault vault;
    const trelString path = vault.Sub(u"projects\\P\\tvxrc\\treeinfo.trel");
    // The file text is "#0", then the "#D1" header with the column count, then the one row.
    ASSERT_TRUE(trel_WriteTestFile(
        path, trel_TableFileBytes(std::string("#0\r\n#D1\t") + std::to_string(c.columns) + "\r\n" + c.row + "\r\n")));
    {
        trelTreeInfoData raw;
        // Use with trelUse::Rows reads the stored width without upgrading, which is what makes
        // SetEntry refuse the write.
        ASSERT_TRUE(raw.Use(path, trelUse::Rows));
        ASSERT_EQ(raw.GetColCount(), c.columns);
        // The refused write of an older layout.
        EXPECT_FALSE(raw.SetEntry(u"other.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false));
    }

    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> table(dm.GetTreeInfoData(u"P"));
    ASSERT_TRUE(table);
    // The data manager gives the table the project it was asked for.
    EXPECT_EQ(table->GetProject(), u"P");
    ASSERT_EQ(table->GetColCount(), 10);
    trelString tail;
    for (int column = 5; column < 10; ++column)
        tail += table->GetCellString(0, column) + u"|";
    // For example, Five gets an empty status, times of -1 and 0, 0 for the last two columns. Eight
    // keeps Draft, 10 and 20. Nine also keeps its library value 2.
    EXPECT_EQ(tail, c.last);
    EXPECT_EQ(table->GetCellString(0, 3), u"B");
    // At ten columns the write that was refused before is accepted.
    EXPECT_TRUE(table->SetEntry(u"other.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false));

    trelTreeInfoData written;
    ASSERT_TRUE(written.Use(path, trelUse::Rows));
    EXPECT_EQ(written.GetColCount(), 10);
    // One row: the file holds what UpgradeLayout wrote, and the other.txt row added afterwards
    // stays in memory only.
    EXPECT_EQ(written.GetRowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, trelTreeInfoDataUpgrade,
                         ::testing::Values(UpgradeCase{"Five", "housing.mbfprt\t7\tHousing\tB\tann", 5, u"|-1|-1|0|0|"},
                                           UpgradeCase{"Eight", "housing.mbfprt\t7\tHousing\tB\tann\tDraft\t10\t20", 8,
                                                       u"Draft|10|20|0|0|"},
                                           UpgradeCase{"Nine", "housing.mbfprt\t7\tHousing\tB\tann\tDraft\t10\t20\t2",
                                                       9, u"Draft|10|20|2|0|"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(trelTreeInfoData, AnUpgradeThatCannotBeWrittenIsLoggedAndServedUpgraded)
{
    trelTempVault vault;
    trelServerLogScope log;
    const trelString path = vault.Sub(u"projects\\P\\tvxrc\\treeinfo.trel");
    const std::string stored = trel_TableFileBytes("#0\r\n#D1\t5\r\nhousing.mbfprt\t7\tHousing\tB\tann\r\n");
    ASSERT_TRUE(trel_WriteTestFile(path, stored));

    trelFaultScope faults;
    // Every Replace on a path matching *treeinfo.trel fails with a disk-full error, so the
    // upgrade's write cannot succeed.
    const int id = faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*treeinfo.trel");
    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> table(dm.GetTreeInfoData(u"P"));
    EXPECT_GE(faults.Fired(id), 1u);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetColCount(), 10);
    // The file keeps its old bytes while the table in memory has ten columns, and the failure is
    // in the log.
    EXPECT_EQ(trel_ReadTestFile(path), stored);
    EXPECT_TRUE(log.Contains("Cannot write the upgraded")) << log.Text();
}

TEST(trelTreeInfoData, RefreshStatusesReadsEachLatestRevisionsProperty)
{
    trelTempVault vault;
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\P\\housing_mbfprt\\B\\properties.trel"),
                                   trel_TableFileBytes("#D2\t3\r\nState\tReleased\t\r\nState\tDraft\tDefault\r\n")));
    trelTreeInfoData table;
    table.SetProject(u"P");
    ASSERT_TRUE(table.SetEntry(u"housing.mbfprt", u"B", u"", u"", u"", u"old", 0, 0, 0, false));
    ASSERT_TRUE(table.SetEntry(u"missing.txt", u"A", u"", u"", u"", u"old", 0, 0, 0, false));

    // The lowercase "state" still reaches "State". Both rows count, and housing.mbfprt gets
    // "Released", the value from the row with the empty third cell.
    EXPECT_EQ(table.RefreshStatuses(u"state"), 2);
    EXPECT_EQ(table.GetCellString(0, 5), u"Released");
    // missing.txt has no property table, so its old status is replaced by empty text.
    EXPECT_EQ(table.GetCellString(1, 5), u"");
    // No document pool to ask for a modified time.
    EXPECT_FALSE(table.RefreshModifiedTime(u"housing.mbfprt"));
}

TEST(trelTreeInfoData, GetNextDocWalksTheNames)
{
    trelTreeInfoData table;
    table.SetEntry(u"a.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false);
    table.SetEntry(u"b.txt", u"A", u"", u"", u"", u"", 0, 0, 0, false);
    // A fresh table's cursor starts at row 0. After the last name the walk returns empty text.
    EXPECT_EQ(table.GetNextDoc(), u"a.txt");
    EXPECT_EQ(table.GetNextDoc(), u"b.txt");
    EXPECT_EQ(table.GetNextDoc(), u"");
}

} // namespace
