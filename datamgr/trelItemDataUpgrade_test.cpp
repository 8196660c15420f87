// Old item tables brought to the current format on first read: what is
// written, how often, and what a failed write leaves behind.
#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "datamgr/trelResolvedItem.h"

#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Every stored file gets this modification time, so a file left unwritten can be told from one
// rewritten with the same bytes.
constexpr int64_t kOldTime = 1500000000;

// A vault with the assembly "top.mbfasm" (revision B) and the document
// "manual.doc" (revision A) in project "tools"; the pool holds bolt.mbfprt
// at revision A and the not revision-managed sheet.txt.
class Upgrade : public ::testing::Test {
protected:
    // The pool holds only bolt.mbfprt at A and sheet.txt. In the upgrade cases, bolt.mbfprt at A
    // therefore gets state 1, and every other row gets 2 (versioned) or 3 (unversioned).
    void SetUp() override
    {
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        m_om.InitDocTypes();
        // Each pool document gets a revisions file in its vault folder; the folder for bolt.mbfprt
        // is bolt_mbfprt.
        Revisions(u"bolt_mbfprt", "#D1\t4\r\nA\t\t\t\r\n");
        Revisions(u"sheet_txt", "#D1\t4\r\nNot Revision Managed\t\t\t\r\n");
        ASSERT_TRUE(m_om.dpAdd(u"bolt.mbfprt", u"tools", u"A", u"", u"", u"", u"", 0, 0));
        ASSERT_TRUE(m_om.dpAdd(u"sheet.txt", u"tools", u"Not Revision Managed", u"", u"", u"", u"", 0, 0));
        // The revision folders are created so that both item tables have a document folder to
        // resolve against.
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects\\tools\\top_mbfasm\\B")), 0u);
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects\\tools\\manual_doc\\A")), 0u);
    }
    void TearDown() override { trel_UninstallObjectManager(&m_om); }

    void Revisions(const char16_t* folder, const char* text)
    {
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"projects\\tools\\") + folder + u"\\revisions.trel",
                                       trel_TableFileBytes(text)));
    }
    // nonCad picks manual.doc's table instead of top.mbfasm's. The non-CAD cases expect link type
    // 1 to be added, the CAD ones 0.
    trelString File(bool nonCad = false) const
    {
        return m_vault.Sub(nonCad ? u"projects\\tools\\manual_doc\\A\\references.trel"
                                  : u"projects\\tools\\top_mbfasm\\B\\references.trel");
    }
    void Store(const char* text, bool nonCad = false)
    {
        ASSERT_TRUE(trel_WriteTestFile(File(nonCad), trel_TableFileBytes(text)));
        ASSERT_EQ(trelFileSystem::SetModifiedTime(File(nonCad), kOldTime), 0u);
        // The cache is told of the file because it was written outside trelFileData.
        trelFileData::NotifyCacheUpdate(File(nonCad)); // written behind the data cache's back
    }
    // Reads kind 1 without swap through trelDataManager::GetItemData, the path that reads and
    // upgrades the table. The caller owns the returned table.
    std::unique_ptr<trelItemData> Read(bool nonCad = false)
    {
        return std::unique_ptr<trelItemData>(
            nonCad ? trelDataManager().GetItemData(u"manual.doc", u"A", 1, u"tools", false)
                   : trelDataManager().GetItemData(u"top.mbfasm", u"B", 1, u"tools", false));
    }
    int64_t Time(bool nonCad = false) const
    {
        trelFileInfo info;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_EQ(0u, trelFileSystem::GetInfo(File(nonCad), info));
        return info.modifiedTime;
    }

    trelTempVault m_vault;
    trelObjectManager m_om;
};

// Three version-1 rows. Only the first names a revision the pool holds, so after the upgrade it
// has state 1 and the others 2. The third row has no revision.
const char kVersion1[] = "#1\r\n#D3\t5\r\n"
                         "bolt.mbfprt\tA\tM6\t2\tBig\r\n"
                         "nut.mbfprt\tA\t\t1\t\r\n"
                         "bolt.mbfprt\t\t\t1\tSmall\r\n";
// What a successful version-3 write leaves: the state column and library value 0.
const char kVersion1As3[] = "#3\r\n#D3\t7\r\n"
                            "bolt.mbfprt\tA\tM6\t2\tBig\t1\t0\r\n"
                            "nut.mbfprt\tA\t\t1\t\t2\t0\r\n"
                            "bolt.mbfprt\t\t\t1\tSmall\t2\t0\r\n";
// The finished file, with link type 0 for this CAD document.
const char kVersion1As4[] = "#4\r\n#D3\t8\r\n"
                            "bolt.mbfprt\tA\tM6\t2\tBig\t1\t0\t0\r\n"
                            "nut.mbfprt\tA\t\t1\t\t2\t0\t0\r\n"
                            "bolt.mbfprt\t\t\t1\tSmall\t2\t0\t0\r\n";

TEST_F(Upgrade, EveryOldLayoutIsWrittenInTheCurrentOne)
{
    // Each case stores a file, reads it once, and checks the table in memory and the bytes on
    // disk. In the five-column case, revision Z of bolt.mbfprt gets state 3 because the pool holds
    // only A. Empty tables of every layout and the version-4 file stay unwritten.
    struct Case {
        const char* what;
        const char* before;
        const char* after; // null: the file is left as it was
        int rows;
        bool nonCad = false;
    } cases[] = {
        {"version 1", kVersion1, kVersion1As4, 3},
        {"version 2", "#2\r\n#D2\t6\r\nbolt.mbfprt\tA\tM6\t2\tBig\t1\r\nx.prt\t\t\t1\t\t3\r\n",
         "#4\r\n#D2\t8\r\nbolt.mbfprt\tA\tM6\t2\tBig\t1\t0\t0\r\nx.prt\t\t\t1\t\t3\t0\t0\r\n", 2},
        {"version 3", "#3\r\n#D1\t7\r\nbolt.mbfprt\tA\tM6\t2\tBig\t1\t1\r\n",
         "#4\r\n#D1\t8\r\nbolt.mbfprt\tA\tM6\t2\tBig\t1\t1\t0\r\n", 1},
        {"six-column references", "#D2\t6\r\nbolt.mbfprt\tA\tBolt\tN1\ttools\tTools\r\nout.prt\tC\tOut\tN2\t\t\r\n",
         "#4\r\n#D2\t8\r\nbolt.mbfprt\tA\t\t1\t\t1\t0\t0\r\nout.prt\tC\t\t1\t\t3\t0\t0\r\n", 2},
        {"five-column where-used", "#D2\t5\r\nbolt.mbfprt\tA\tN1\tBolt\ttools\r\nbolt.mbfprt\tZ\tN1\tBolt\ttools\r\n",
         "#4\r\n#D2\t8\r\nbolt.mbfprt\tA\t\t1\t\t1\t0\t0\r\nbolt.mbfprt\tZ\t\t1\t\t3\t0\t0\r\n", 2},
        {"another column count", "#D1\t3\r\na\tb\tc\r\n", nullptr, 0},
        {"empty version 1", "#1\r\n#D0\t5\r\n", nullptr, 0},
        {"empty version 2", "#2\r\n#D0\t6\r\n", nullptr, 0},
        {"empty version 3", "#3\r\n#D0\t7\r\n", nullptr, 0},
        {"empty unversioned", "#D0\t6\r\n", nullptr, 0},
        {"version 4", "#4\r\n#D1\t8\r\nbolt.mbfprt\tA\tM6\t2\tBig\t1\t0\t1\r\n", nullptr, 1},
        {"non-CAD version 3", "#3\r\n#D1\t7\r\nsheet.txt\tA\t\t1\t\t1\t0\r\n",
         "#4\r\n#D1\t8\r\nsheet.txt\tA\t\t1\t\t1\t0\t1\r\n", 1, true},
        {"non-CAD version 1", "#1\r\n#D1\t5\r\nbolt.mbfprt\tA\t\t1\t\r\n",
         "#4\r\n#D1\t8\r\nbolt.mbfprt\tA\t\t1\t\t1\t0\t1\r\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.before, c.nonCad);
        std::unique_ptr<trelItemData> table = Read(c.nonCad);
        ASSERT_TRUE(table);
        // Every case ends with mark 4 in memory, including those left unwritten.
        EXPECT_EQ(table->GetIndexColumn(), 4);
        EXPECT_EQ(table->GetRowCount(), c.rows);
        // The column count is checked only when there are rows, because an empty table's column
        // count is not pinned by Upgrade.
        if (c.rows) {
            EXPECT_EQ(table->GetColCount(), 8);
        }
        if (c.after) {
            EXPECT_EQ(trel_ReadTestFile(File(c.nonCad)), trel_TableFileBytes(c.after));
        } else {
            EXPECT_EQ(trel_ReadTestFile(File(c.nonCad)), trel_TableFileBytes(c.before));
            // Equal bytes alone would not prove it; the unchanged time shows no write took place.
            EXPECT_EQ(Time(c.nonCad), kOldTime);
        }
    }
}

TEST_F(Upgrade, AFailedWriteLeavesAFileTheNextReadFinishes)
{
    // The second write fails: the version-3 file stays, and the next read
    // finishes it with one write.
    Store(kVersion1);
    {
        trelFaultScope faults;
        // The count 2 picks the second matching Replace, so the version-3 write succeeds and the
        // version-4 write fails.
        faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, u"*references.trel", 2);
        Read();
        EXPECT_EQ(trel_ReadTestFile(File()), trel_TableFileBytes(kVersion1As3));
    }
    {
        trelFaultScope faults;
        // The same fault is armed again. Fired giving 0 shows the finishing read made only one
        // write, going from 3 to 4.
        int second = faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, u"*references.trel", 2);
        std::unique_ptr<trelItemData> table = Read();
        EXPECT_EQ(faults.Fired(second), 0u);
        // The row without a revision still has state 2 from the version-1 step, now read back from
        // the version-3 file.
        EXPECT_EQ(table->GetCellString(2, 5), u"2");
        EXPECT_EQ(trel_ReadTestFile(File()), trel_TableFileBytes(kVersion1As4));
    }

    // The first write fails: the original bytes stay.
    Store(kVersion1);
    {
        trelFaultScope faults;
        // Now the version-3 write fails, so the file keeps its version-1 bytes.
        faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, u"*references.trel", 1);
        Read();
        EXPECT_EQ(trel_ReadTestFile(File()), trel_TableFileBytes(kVersion1));
    }
    // A read with no faults redoes both steps and writes the final file.
    Read();
    EXPECT_EQ(trel_ReadTestFile(File()), trel_TableFileBytes(kVersion1As4));
}

TEST_F(Upgrade, ResolvedRowsRepairThemselvesAndTakeTheDocumentsValues)
{
    // bolt.mbfprt gets a document Description and Number, plus a Number for configuration M6 only.
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"projects\\tools\\bolt_mbfprt\\A\\properties.trel"),
                                   trel_TableFileBytes("#D3\t3\r\nDescription\tBolt\t\r\nNumber\tN1\t\r\n"
                                                       "Number\tN-M6\tM6\r\n")));
    // sheet.txt gets only a Description, in the folder named after its revision label.
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"projects\\tools\\sheet_txt\\Not Revision Managed\\properties.trel"),
                                   trel_TableFileBytes("#D1\t3\r\nDescription\tSheet\t\r\n")));
    // Written behind the data cache's back, after the pool may have read them.
    trelFileData::NotifyCacheUpdate(m_vault.Sub(u"projects\\tools\\bolt_mbfprt\\A\\properties.trel"));
    trelFileData::NotifyCacheUpdate(m_vault.Sub(u"projects\\tools\\sheet_txt\\Not Revision Managed\\properties.trel"));
    // A version-4 table, so Read writes nothing and every row goes through GetNextResolvedItem.
    // The rows are bolt (state 1, held), gone (state 1, not in the pool), sheet (state 2, held and
    // not revision-managed) and new (state 2, not in the pool).
    Store("#4\r\n#D4\t8\r\n"
          "bolt.mbfprt\tA\tM6\t2\tBig\t1\t0\t0\r\n"
          "gone.mbfprt\tC\t\t1\t\t1\t0\t0\r\n"
          "sheet.txt\tNot Revision Managed\t\t1\t\t2\t0\t1\r\n"
          "new.mbfprt\tA\t\t1\t\t2\t0\t0\r\n");
    std::unique_ptr<trelItemData> table = Read();
    ASSERT_TRUE(table);
    trelResolvedItem item;

    ASSERT_TRUE(table->GetNextResolvedItem(item));
    EXPECT_EQ(item.name, u"bolt.mbfprt");
    EXPECT_EQ(item.configuration, u"M6");
    EXPECT_EQ(item.parentConfiguration, u"Big");
    EXPECT_EQ(item.quantity, 2);
    EXPECT_EQ(item.description, u"Bolt"); // the configuration has none: the document's
    // The Number comes from configuration M6's own entry.
    EXPECT_EQ(item.number, u"N-M6");
    EXPECT_EQ(item.project, u"tools");

    ASSERT_TRUE(table->GetNextResolvedItem(item)); // left the vault: repaired at once
    EXPECT_EQ(item.name, u"gone.mbfprt");
    EXPECT_EQ(item.revision, u"");
    EXPECT_EQ(item.state, 3);
    // A repaired row gets no display values, because its revision is now empty.
    EXPECT_EQ(item.description, u"");
    EXPECT_EQ(item.project, u"");

    ASSERT_TRUE(table->GetNextResolvedItem(item)); // state 2, now a document outside revision management
    EXPECT_EQ(item.state, 2);
    EXPECT_EQ(item.description, u"Sheet");
    EXPECT_EQ(item.project, u"tools");
    // The attachment link type passes through unchanged.
    EXPECT_EQ(item.linkType, 1);

    ASSERT_TRUE(table->GetNextResolvedItem(item)); // state 2, not in the vault
    EXPECT_EQ(item.name, u"new.mbfprt");
    EXPECT_EQ(item.description, u"");
    EXPECT_EQ(item.project, u"");
    EXPECT_FALSE(table->GetNextResolvedItem(item));

    // Only the repaired row changed on disk: its revision is emptied and its state is 3. The write
    // came from GetNextResolvedItem, not from Read.
    EXPECT_EQ(trel_ReadTestFile(File()), trel_TableFileBytes("#4\r\n#D4\t8\r\n"
                                                             "bolt.mbfprt\tA\tM6\t2\tBig\t1\t0\t0\r\n"
                                                             "gone.mbfprt\t\t\t1\t\t3\t0\t0\r\n"
                                                             "sheet.txt\tNot Revision Managed\t\t1\t\t2\t0\t1\r\n"
                                                             "new.mbfprt\tA\t\t1\t\t2\t0\t0\r\n"));

    // A table in no known layout moves on without filling anything.
    trelItemData odd;
    // A two-cell table bound to no file.
    odd.AddRowFromArray({u"a", u"b"});
    item = trelResolvedItem();
    // true although nothing is filled: the cursor still moves past the row.
    EXPECT_TRUE(odd.GetNextResolvedItem(item));
    EXPECT_EQ(item.name, u"");
    EXPECT_FALSE(odd.GetNextResolvedItem(item));
}

} // namespace
