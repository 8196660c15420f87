/*
 * Exercises the client queries against a fixture that installs an object manager holding one
 * document, top.mbfasm in project tools at revision B, over a temporary vault. One test holds the
 * server write lock on another thread to show that a bad time mode is answered before any lock is
 * taken. The other tests write table files into the vault. They check group membership parsing and
 * rejected group names, log lookup by name, the top-level check, item-row lookup, row filling and
 * the de-duplicated where-used tables.
 */
#include "datamgr/trelDataManager.h"

#include "datamgr/trelItemData.h"
#include "foundation/trelError.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Members are destroyed in reverse order of declaration, so the temporary vault outlives the
// object manager and the data manager.
class ClientQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        // The single document every test can count on being in the pool.
        ASSERT_TRUE(m_om.dpAdd(u"top.mbfasm", u"tools", u"B", u"", u"", u"", u"", 0, 0));
    }
    // Uninstalling here keeps one test's object manager from leaking into the next.
    void TearDown() override { trel_UninstallObjectManager(&m_om); }

    trelTempVault m_vault;
    trelObjectManager m_om;
    trelDataManager m_dm;
};

// Proves the mode check needs no lock: the writer thread holds the server write lock the whole
// time both bad-mode calls run.
TEST_F(ClientQueries, BadTimeModeAnswersWithoutWaitingForTheLock)
{
    std::atomic<int> stage{0};
    // Stage 1 means the write lock is held, and stage 2 tells the writer to let it go.
    std::thread writer([&] {
        ReadWriteLockInstance lock(m_om.GetServerLock());
        EXPECT_TRUE(lock.AcquireWrite());
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    std::vector<int32_t> times;
    // Mode 3 is above the accepted range and -1 below it; both give 13, the invalid-input code.
    EXPECT_EQ(m_dm.GetRevisionTimes({u"top.mbfasm"}, {u"B"}, times, 3), 13);
    EXPECT_EQ(m_dm.GetRevisionTimes({u"top.mbfasm"}, {u"B"}, times, -1), 13);
    stage = 2;
    writer.join();

    // Fewer revisions than documents: the missing ones are empty.
    EXPECT_EQ(m_dm.GetRevisionTimes({u"top.mbfasm", u"other.mbfprt"}, {}, times, 0), 0);
    EXPECT_EQ(times.size(), 2u);
}

TEST_F(ClientQueries, GroupMembers)
{
    // Four rows: two users written with upper- and lower-case types, one group, and one row of an
    // unknown type that must be skipped.
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\groups\\design.trel"),
                                   trel_TableFileBytes("#D4\t2\r\nann\tU\r\nbob\tu\r\nleads\tG\r\nodd\tX\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\users.trel"), trel_TableFileBytes("#D1\t2\r\nx\tU\r\n")));
    // The stale entry shows the output is cleared rather than appended to.
    trelStringArray users{u"stale"}, groups;
    EXPECT_EQ(m_dm.GetGroupUsers(u"Design", users, groups).GetCode(), 0);
    EXPECT_EQ(users, (trelStringArray{u"ann", u"bob"}));
    EXPECT_EQ(groups, trelStringArray{u"leads"});
    // Each of these names is either empty or not a single safe path component, so each gives 61
    // with the outputs emptied.
    for (const char16_t* bad : {u"", u"..\\users", u"..", u"a/b", u"C:x", u"missing\\..\\design"}) {
        users = {u"stale"};
        EXPECT_EQ(m_dm.GetGroupUsers(bad, users, groups).GetCode(), 61);
        EXPECT_TRUE(users.empty());
    }
}

TEST_F(ClientQueries, LogsByNameAndTopLevel)
{
    EXPECT_EQ(trelDataManager::GetLog(u"bogus", nullptr), 1);
    EXPECT_EQ(trelDataManager::ClearLog(u"email2"), 1);
    for (const char16_t* name : {u"ERR", u"app", u"Server"})
        EXPECT_EQ(trelDataManager::GetLog(name, nullptr), 50); // named, but nothing to write into

    bool flag = true;
    // The null flag is checked first, so even a document in the pool gives 13.
    EXPECT_EQ(m_dm.IsTopLevel(u"top.mbfasm", nullptr).GetCode(), 13);
    // The memory tree has no item for this name, which gives 22.
    EXPECT_EQ(m_dm.IsTopLevel(u"nowhere.mbfasm", &flag).GetCode(), 22);
    // The data manager in the fixture has no m_pZqApp, so the date query gives -1 before any file
    // is read.
    EXPECT_EQ(m_dm.GetCheckedInDate(u"x"), -1);
}

TEST_F(ClientQueries, ItemRowsAndUniqueTables)
{
    trelItemData table;
    table.AddItem(u"a-b.prt", u"A", u"", 1, u"", 1, 0, 0);
    table.AddItem(u"AB.prt", u"A", u"", 1, u"", 1, 0, 0);
    // The match is row 1, "AB.prt", not row 0, "a-b.prt".
    EXPECT_EQ(trelDataManager::FindItemRow(u"ab.PRT", &table), 1); // folded text, not a word sort
    EXPECT_EQ(trelDataManager::FindItemRow(u"ab-.prt", &table), -1);
    EXPECT_EQ(trelDataManager::FindItemRow(u"ab.prt", nullptr), -1);

    trelStringArray row{u"top.mbfasm", u"", u"", u"", u"", u"tools"};
    // The test expects the six-cell row to grow to eleven cells, with 2, 1 and 1 at indexes 6, 8
    // and 10.
    EXPECT_TRUE(trelDataManager::FillRowDetailsWithLibrary(row, 2, 1, 1));
    ASSERT_EQ(row.size(), 11u);
    EXPECT_EQ(row[6], u"2");
    EXPECT_EQ(row[8], u"1");
    EXPECT_EQ(row[10], u"1");

    // Four rows, two of them named a.mbfasm with revisions A and B, plus A.mbfasm in revision C.
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"projects\\tools\\top_mbfasm\\B\\whereused.trel"),
                                   trel_TableFileBytes("#4\r\n#D4\t8\r\n"
                                                       "a.mbfasm\tA\t\t1\t\t1\t0\t0\r\n"
                                                       "b.mbfasm\tA\t\t1\t\t1\t0\t0\r\n"
                                                       "A.mbfasm\tC\t\t1\t\t1\t0\t0\r\n"
                                                       "a.mbfasm\tB\t\t1\t\t1\t0\t0\r\n")));
    // The test expects the two a.mbfasm rows to become one, listed after b.mbfasm and A.mbfasm and
    // carrying revision B.
    std::unique_ptr<trelItemData> unique(m_dm.GetUniqueWhereUsedData(u"top.mbfasm", u"B", true));
    ASSERT_TRUE(unique);
    ASSERT_EQ(unique->GetRowCount(), 3);
    EXPECT_EQ(unique->GetCellString(0, 0), u"b.mbfasm");
    EXPECT_EQ(unique->GetCellString(1, 0), u"A.mbfasm"); // differs in case: another name
    EXPECT_EQ(unique->GetCellString(2, 1), u"B");
    // With false, no rows are merged, so all four remain.
    std::unique_ptr<trelItemData> all(m_dm.GetUniqueWhereUsedData(u"top.mbfasm", u"B", false));
    EXPECT_EQ(all->GetRowCount(), 4);
    // Without drawings among them, the drawing list comes from the memory
    // tree, which has no item for the document here.
    std::unique_ptr<trelItemData> drawings(m_dm.GetDrawingWhereUsedData(u"top.mbfasm", u"B", true));
    ASSERT_TRUE(drawings);
    EXPECT_EQ(drawings->GetRowCount(), 0);
}

} // namespace
