/*
 * Drives the title-block store end to end against a temporary vault. The fixture creates the table
 * and transaction folders and installs an object manager. Each test writes the options and
 * drawings table files, then calls Load, Save and the description's Write and Read, and compares
 * in-memory values, file bytes and folder snapshots. Fault injection checks that a failing Save
 * leaves the files and the loaded description as they were. A refused or upgrade-blocked write
 * hold makes Load and Save do nothing, and reader threads serializing under read holds run
 * alongside Saves without error.
 */
#include "datamgr/trelAcadDrawingInfoStore.h"

#include "foundation/XMLStore.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Releases through the guard whether or not it took a hold, to see the
// guard's answer (which the lock checks would refuse to compile).
bool ReleaseWhatever(ReadWriteLockInstance& guard) TREL_NO_THREAD_SAFETY_ANALYSIS
{
    return guard.Release();
}

class TitleBlockTest : public ::testing::Test {
protected:
    // Both folders must exist before any Load or Save. The object manager is installed for each
    // test and removed in TearDown, so no test sees another's cache.
    void SetUp() override
    {
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc")), 0u);
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"_temp\\_transactions")), 0u);
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
    }
    void TearDown() override { trel_UninstallObjectManager(&m_om); }
    // The data cache is cleared after each write, so the next Load reads the new bytes rather than
    // a table cached by an earlier read; several tests rewrite a table between two Loads.
    void WriteTable(trelStringView name, const char* text)
    {
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\") + trelString(name), trel_TableFileBytes(text)));
        m_om.GetDataCacheManager()->Clear();
    }
    // Sort order 1, block name TB and one TB block listing attributes A and B; the Save test's
    // expected table row and message bytes describe exactly this drawing.
    static std::unique_ptr<trelAcadDrawingData> Drawing(trelStringView name)
    {
        auto d = std::make_unique<trelAcadDrawingData>();
        d->m_nSortOrder = 1;
        d->m_strDrawingName = trelString(name);
        d->m_strBlockName = u"TB";
        auto block = std::make_unique<trelAcadBlockAttributeData>();
        block->m_strBlockName = u"TB";
        block->m_arrAttributeNames = {u"A", u"B"};
        d->m_blocks.Add(std::move(block));
        return d;
    }

    trelTempVault m_vault;
    trelObjectManager m_om;
};

TEST_F(TitleBlockTest, AnEmptyVaultGivesTheDefaults)
{
    trelAcadDrawingInfoStore store;
    // With no table files, Load still succeeds, and the drawing list exists but is empty.
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(store.GetInfo()->GetOptions());
    EXPECT_EQ(store.GetInfo()->GetOptions()->m_nDefaultAcadSpace, 3);
    EXPECT_EQ(store.GetInfo()->GetOptions()->m_nDefaultSearch, 0);
    EXPECT_EQ(store.GetInfo()->GetDrawings()->GetSize(), 0u);
    // The message: an empty list, then the options 3 and 0.
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(store.GetInfo()->Write(out));
    EXPECT_EQ(trel_BytesToHex(out.GetContent()), "00 00 00 00 03 00 00 00 00 00 00 00");
}

TEST_F(TitleBlockTest, TheTablesAreReadFieldByField)
{
    // The options row holds DefaultSearch first, then DefaultAcadSpace: 1 becomes the search, and
    // the non-numeric x yields an ACAD space of 0 rather than the member default 3.
    WriteTable(u"tboptions.trel", "#D1\t2\r\n1\tx\r\n");
    // Row 1: count 2 but one block; row 2: two blocks of the same name
    // (case differs) keep the first; row 3: a name without its count.
    WriteTable(u"acad_drawing.trel", "#D3\t5\r\n"
                                     "5\tD1\tTB\t2\x0BTB\x0B"
                                     "2\x0B"
                                     "A\x0B"
                                     "B\t\r\n"
                                     "7\tD2\tTB\t2\x0BTB\x0B"
                                     "1\x0B"
                                     "A\x0Btb\x0B"
                                     "1\x0B"
                                     "C\tA\x0BTitle\x0B"
                                     "B\r\n"
                                     "9\tD3\tTB\t1\x0BTB\t\r\n");
    trelAcadDrawingInfoStore store;
    ASSERT_TRUE(store.Load());
    auto* options = store.GetInfo()->GetOptions();
    EXPECT_EQ(options->m_nDefaultSearch, 1);
    EXPECT_EQ(options->m_nDefaultAcadSpace, 0);
    auto* list = store.GetInfo()->GetDrawings();
    ASSERT_EQ(list->GetSize(), 3u);
    EXPECT_EQ(list->GetAt(0)->m_nSortOrder, 5);
    ASSERT_EQ(list->GetAt(0)->m_blocks.GetSize(), 1u);
    EXPECT_EQ(list->GetAt(0)->m_blocks.GetAt(0)->m_arrAttributeNames, (trelStringArray{u"A", u"B"}));
    ASSERT_EQ(list->GetAt(1)->m_blocks.GetSize(), 1u);
    EXPECT_EQ(list->GetAt(1)->m_blocks.GetAt(0)->m_arrAttributeNames, (trelStringArray{u"A"}));
    trelString property;
    EXPECT_TRUE(list->GetAt(1)->m_attributes.Lookup(u"A", property));
    EXPECT_EQ(property, u"Title");
    EXPECT_EQ(list->GetAt(1)->m_attributes.GetCount(), 1); // "B" has no pair
    // The drawing whose block lacks its attribute count stays in the list; only its block is
    // dropped.
    EXPECT_EQ(list->GetAt(2)->m_blocks.GetSize(), 0u);

    // A second Load replaces the three drawings instead of adding to them, and this single
    // four-field row leaves no drawing at all.
    WriteTable(u"acad_drawing.trel", "#D1\t4\r\n1\tD\tTB\t0\r\n");
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.GetInfo()->GetDrawings()->GetSize(), 0u);
}

TEST_F(TitleBlockTest, SaveWritesBothTablesAndLoadsThemAgain)
{
    trelAcadDrawingInfo info;
    auto* list = new trelAcadDrawingDataMap;
    list->Add(Drawing(u"D"));
    auto* options = new trelAcadTitleBlockOptions;
    options->m_nDefaultSearch = 2;
    // With true, info takes ownership of the new list and options.
    info.Set(list, options, true);
    trelAcadDrawingInfoStore store;
    // Save answers 0 on success and also becomes the store's description, which the checks after
    // the file comparisons read.
    EXPECT_EQ(store.Save(&info).GetCode(), 0);
    // Search 2 is written first, then the untouched default ACAD space 3.
    EXPECT_EQ(trel_ReadTestFile(m_vault.Sub(u"tvxrc\\tboptions.trel")), trel_TableFileBytes("#D1\t2\r\n2\t3\r\n"));
    EXPECT_EQ(trel_ReadTestFile(m_vault.Sub(u"tvxrc\\acad_drawing.trel")),
              trel_TableFileBytes("#D1\t5\r\n1\tD\tTB\t1\x0BTB\x0B"
                                  "2\x0B"
                                  "A\x0B"
                                  "B\t\r\n"));
    EXPECT_EQ(store.GetInfo()->GetDrawings()->GetSize(), 1u);
    EXPECT_EQ(store.GetInfo()->GetOptions()->m_nDefaultSearch, 2);

    // The message of the description.
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(store.GetInfo()->Write(out));
    const std::string expected =
        trel_HexToBytes("01 00 00 00"                         // Array Size
                        "01 00 00 00"                         // SortOrder
                        "01 00 00 00 02 00 00 00 44 00"       // DrawingName "D"
                        "01 00 00 00 04 00 00 00 54 00 42 00" // BlockName "TB"
                        "01 00 00 00"                         // block list: Array Size
                        "01 00 00 00 04 00 00 00 54 00 42 00" // OneBlockName
                        "02 00 00 00 01 00 00 00 02 00 00 00 41 00 01 00 00 00 02 00 00 00 42 00" // attributes
                        "00 00 00 00"                                                             // attribute map Count
                        "03 00 00 00 02 00 00 00");                                               // options
    EXPECT_EQ(trel_BytesToHex(out.GetContent()), trel_BytesToHex(expected));
    // Reading the written bytes into a fresh description restores the nested block's attribute
    // names, so Write and Read agree field for field.
    trelAcadDrawingInfo read;
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetDrawings()->GetAt(0)->m_blocks.GetAt(0)->m_arrAttributeNames, (trelStringArray{u"A", u"B"}));
}

TEST_F(TitleBlockTest, ASaveThatFailsLeavesBothFilesAndTheDescription)
{
    WriteTable(u"tboptions.trel", "#D1\t2\r\n1\t2\r\n");
    trelAcadDrawingInfoStore store;
    ASSERT_TRUE(store.Load());
    trelAcadDrawingInfo info;
    auto* list = new trelAcadDrawingDataMap;
    list->Add(Drawing(u"D"));
    info.Set(list, new trelAcadTitleBlockOptions, true);
    trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());
    int failures = 0;
    bool succeeded = false;
    // Each pass fails the nth file-system call made during Save with a disk-full error; the final
    // check needs at least one pass within 40 to get past Save's last call.
    for (uint32_t nth = 1; nth <= 40; ++nth) {
        SCOPED_TRACE(nth);
        int32_t code;
        {
            trelFaultScope faults;
            faults.Fail(trelFsCall::Any, kWinErrorDiskFull, u"", nth);
            code = store.Save(&info).GetCode();
        }
        if (code == 0) { // that call's failure was tolerated, or it came after the save's last call
            succeeded = true;
            // After a success, the vault is put back to one options row and no drawing table, the
            // store reloaded and the snapshot retaken, so later passes compare against that state.
            ASSERT_TRUE(
                trel_WriteTestFile(m_vault.Sub(u"tvxrc\\tboptions.trel"), trel_TableFileBytes("#D1\t2\r\n1\t2\r\n")));
            ASSERT_EQ(trelFileSystem::DeleteFile(m_vault.Sub(u"tvxrc\\acad_drawing.trel")), 0u);
            m_om.GetDataCacheManager()->Clear();
            ASSERT_TRUE(store.Load());
            before = trelFolderSnapshot::Take(m_vault.Root());
            continue;
        }
        // A failing Save answers 1 and must leave every file outside _temp unchanged and the
        // loaded description as loaded: no drawings, search 1.
        EXPECT_EQ(code, 1);
        ++failures;
        auto after = trelFolderSnapshot::Take(m_vault.Root());
        after.Remove(u"_temp"); // the transactions folder the backups went to
        auto expected = before;
        expected.Remove(u"_temp");
        EXPECT_TRUE(trel_SameSnapshot(expected, after));
        EXPECT_EQ(store.GetInfo()->GetDrawings()->GetSize(), 0u);
        EXPECT_EQ(store.GetInfo()->GetOptions()->m_nDefaultSearch, 1);
    }
    EXPECT_TRUE(succeeded);
    // More than four call positions must make the save fail, so the faults reach several of its
    // file operations.
    EXPECT_GT(failures, 4);
}

// A write hold that is not granted (the test hook, or a caller that holds
// the store's read hold, which cannot be upgraded) is no hold: Save writes
// nothing and answers 16, Load reads nothing and says so.
TEST_F(TitleBlockTest, ALoadOrSaveWhoseWriteHoldIsRefusedReadsAndWritesNothing)
{
    WriteTable(u"tboptions.trel", "#D1\t2\r\n1\t2\r\n");
    trelAcadDrawingInfoStore store;
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.GetInfo()->GetOptions()->m_nDefaultSearch, 1);
    trelAcadDrawingInfo info;
    auto* list = new trelAcadDrawingDataMap;
    list->Add(Drawing(u"D"));
    info.Set(list, new trelAcadTitleBlockOptions, true);

    for (bool byReadHold : {false, true}) {
        SCOPED_TRACE(byReadHold ? "the caller holds a read" : "the lock refuses");
        // The instance wraps the store's own lock; it takes a read hold only in the second pass,
        // and in the first the lock refuses every acquire instead.
        ReadWriteLockInstance held(store.GetLock());
        if (byReadHold)
            ASSERT_TRUE(held.AcquireRead());
        else
            store.GetLock().SetRefuseAcquiresForTest(true);

        trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());
        EXPECT_EQ(store.Save(&info).GetCode(), 16);
        // The snapshot includes _temp, so the refused Save touched no file at all, not even the
        // transactions folder.
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(m_vault.Root())));
        EXPECT_FALSE(trelFileSystem::Exists(m_vault.Sub(u"tvxrc\\acad_drawing.trel")));

        // The file changes on disk; a refused Load leaves the description.
        WriteTable(u"tboptions.trel", "#D1\t2\r\n2\t2\r\n");
        EXPECT_FALSE(store.Load());
        EXPECT_EQ(store.GetInfo()->GetOptions()->m_nDefaultSearch, 1);
        EXPECT_EQ(store.GetInfo()->GetDrawings()->GetSize(), 0u);

        // Refusal is switched off before releasing, and the options table goes back to search 1,
        // so the next pass starts from the same file.
        store.GetLock().SetRefuseAcquiresForTest(false);
        EXPECT_EQ(ReleaseWhatever(held), byReadHold); // only a hold it took
        WriteTable(u"tboptions.trel", "#D1\t2\r\n1\t2\r\n");
    }
    // Granted again, both work.
    EXPECT_EQ(store.Save(&info).GetCode(), 0);
    EXPECT_EQ(store.GetInfo()->GetDrawings()->GetSize(), 1u);
}

TEST_F(TitleBlockTest, ReadersAndSavesRunTogether)
{
    trelAcadDrawingInfoStore store;
    ASSERT_TRUE(store.Load());
    trelAcadDrawingInfo info;
    auto* list = new trelAcadDrawingDataMap;
    list->Add(Drawing(u"D"));
    info.Set(list, new trelAcadTitleBlockOptions, true);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    // Four readers loop until the saves end: take a read hold, serialize the description, release.
    // A failed acquire, write or release, or a short message, counts as bad.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                ReadWriteLockInstance lock(store.GetLock());
                if (!lock.AcquireRead(TREL_INFINITE))
                    ++bad;
                XMLStore out(XMLStore::MODE_WRITE);
                // 12 bytes is the message of an empty description, the smallest complete Write
                // shown, so anything shorter is a partial message.
                if (!store.GetInfo()->Write(out) || out.GetContent().size() < 12)
                    ++bad;
                if (!ReleaseWhatever(lock))
                    ++bad;
                std::this_thread::yield();
            }
        });
    // Ten Saves on this thread each need the write hold, so they interleave with the readers'
    // holds.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(store.Save(&info).GetCode(), 0);
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
