/*
 * Checks the group list in two settings. In memory it tests the case rules of add, rename and
 * remove. In a temporary vault it tests the sync from the groups folder, where injected
 * file-system faults show how often the list file is replaced and what happens when that write
 * fails.
 */
#include "records/trelGroupListData.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(trelGroupListData, NamesAreKeptOnceWhateverTheirCase)
{
    trelGroupListData groups;
    EXPECT_TRUE(groups.AddGroup(u"Design"));
    EXPECT_FALSE(groups.AddGroup(u"DESIGN"));
    EXPECT_TRUE(groups.AddGroup(u"Shop"));
    EXPECT_TRUE(groups.Contains(u"design"));

    // Both renames fail: the new name is already listed in another case, and then the old name is
    // not listed.
    EXPECT_FALSE(groups.RenameGroup(u"Shop", u"design"));
    EXPECT_FALSE(groups.RenameGroup(u"Office", u"Admin"));
    // The old name is matched in any case, so Shop's row becomes Workshop.
    EXPECT_TRUE(groups.RenameGroup(u"SHOP", u"Workshop"));

    EXPECT_FALSE(groups.RemoveGroup(u""));
    // Shop no longer exists after the rename.
    EXPECT_FALSE(groups.RemoveGroup(u"Shop"));
    EXPECT_TRUE(groups.RemoveGroup(u"design"));

    trelStringArray names;
    EXPECT_EQ(groups.GetGroups(names), 1);
    EXPECT_EQ(names, trelStringArray{u"Workshop"});
    // The removed name may come back.
    EXPECT_TRUE(groups.AddGroup(u"Design"));
}

TEST(trelGroupListData, SyncAddsUnlistedGroupFilesAndWritesOnce)
{
    trelTempVault vault;
    const trelString listPath = vault.Sub(u"tvxrc\\groups.trel");
    ASSERT_TRUE(trel_WriteTestFile(listPath, trel_TableFileBytes("#D1\t1\r\nb\r\n")));
    const std::string member = trel_TableFileBytes("#D1\t1\r\nann\r\n");
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\groups\\a.trel"), member));
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\groups\\B.trel"), member));
    // Neither a backup of a member file, nor a folder, nor another file is a
    // group.
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\groups\\c.trel_"), member));
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc\\groups\\d.trel")), 0u);
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\groups\\notes.txt"), "x"));

    // A fault on the second replacement of the list file; it must not fire, which shows the sync
    // writes the table once however many names it adds.
    trelFaultRule secondWrite;
    secondWrite.call = trelFsCall::Replace;
    secondWrite.nth = 2;
    secondWrite.times = 0;
    secondWrite.pathPattern = u"*groups.trel";
    int rule = trel_FaultArm(secondWrite);

    trelDataManager dm;
    std::unique_ptr<trelGroupListData> groups(dm.GetGroupsData());
    ASSERT_TRUE(groups);
    groups->SyncWithGroupFiles();
    EXPECT_EQ(trel_FaultFired(rule), 0u);
    trel_FaultClearAll();

    trelStringArray names;
    EXPECT_EQ(groups->GetGroups(names), 2);
    // b was already listed and a is appended; B.trel adds nothing because it matches b in any
    // case, and the backup, folder and text file are not group files.
    EXPECT_EQ(names, (trelStringArray{u"b", u"a"}));
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(listPath)),
              trel_BytesToHex(trel_TableFileBytes("#D2\t1\r\nb\r\na\r\n")));

    // Nothing new: nothing written.
    ASSERT_EQ(trelFileSystem::DeleteFile(listPath), 0u);
    // Every file name is already listed, so the sync must not Flush and the deleted list file
    // stays absent.
    groups->SyncWithGroupFiles();
    EXPECT_FALSE(trelFileSystem::Exists(listPath));
}

TEST(trelGroupListData, ASyncThatCannotBeWrittenIsLoggedAndKeptInMemory)
{
    trelTempVault vault;
    const trelString logPath = vault.Sub(u"server.log");
    trel_GetServerLog().Open(logPath, TREL_LOG_ERRORB);
    const trelString listPath = vault.Sub(u"tvxrc\\groups.trel");
    const std::string stored = trel_TableFileBytes("#D1\t1\r\nb\r\n");
    ASSERT_TRUE(trel_WriteTestFile(listPath, stored));
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\groups\\a.trel"), trel_TableFileBytes("#D1\t1\r\nann\r\n")));

    trelDataManager dm;
    std::unique_ptr<trelGroupListData> groups(dm.GetGroupsData());
    ASSERT_TRUE(groups);
    // Every replacement of the list file fails with disk full; exactly one firing shows the sync
    // tried a single write.
    trelFaultRule full;
    full.call = trelFsCall::Replace;
    full.error = kWinErrorDiskFull;
    full.pathPattern = u"*groups.trel";
    const int rule = trel_FaultArm(full);
    groups->SyncWithGroupFiles();
    EXPECT_EQ(trel_FaultFired(rule), 1u);
    trel_FaultClearAll();
    trel_GetServerLog().Close();

    // After the failed write the new group stays in memory, the stored file keeps its old bytes,
    // and the error reaches the log opened above.
    EXPECT_TRUE(groups->Contains(u"a"));
    EXPECT_EQ(trel_ReadTestFile(listPath), stored);
    EXPECT_NE(trel_ReadTestFile(logPath).find("Cannot write the synchronised"), std::string::npos);
}

} // namespace
