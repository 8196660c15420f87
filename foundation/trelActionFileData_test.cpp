/*
 * Tests trelActionFileData against a temporary vault that holds one old table file and an empty
 * backups folder. SetUp fills a table with two rows. Each test performs the action and compares
 * folder snapshots with the state taken in SetUp, checking the bytes written, the one backup, what
 * Undo and DeleteBackup restore or leave, and the text, code and kind that GetError reports.
 * trelFaultScope makes chosen writes, copies and deletes fail by path pattern. A hook set in SetUp
 * records every path the data cache is told about, and TearDown clears it.
 */
#include "foundation/trelActionFileData.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using FS = trelFileSystem;

// Builds the "<text> (<code>)" tail that the action messages end with, so expected messages follow
// trel_GetErrorText rather than fixed wording.
trelString Why(uint32_t code)
{
    return trel_Format(u"%s (%d)", trel_GetErrorText(code), code);
}

class trelActionFileDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The vault holds only the old users table and an empty backups folder; m_before is taken
        // after this, so every comparison with it is against this tree.
        trel_MakeTree(Vault(), {{u"tvxrc\\users.trel", "old users"}, {u"_temp\\_transactions\\", ""}});
        m_before = Snap();
        // Each path passed to NotifyCacheUpdate lands in m_told; tests clear it between steps to
        // see which step told the cache.
        trelFileData::SetCacheUpdateHook([this](const trelString& path) { m_told.push_back(path); });
        // The table's own path is the existing file, so an action with an empty target writes over
        // "old users" and must back it up first.
        m_table.SetFilePath(V(u"tvxrc\\users.trel"));
        m_table.AddRowFromArray({u"admin", u"secret"});
        m_table.AddRowFromArray({u"guest", u""});
    }
    void TearDown() override { trelFileData::SetCacheUpdateHook(nullptr); }

    trelString Vault() const { return m_tmp.Sub(u"vault\\"); }
    trelString V(trelStringView relative) const { return Vault() + trelString(relative); }
    trelString Backups() const { return V(u"_temp\\_transactions"); }
    trelFolderSnapshot Snap() const { return trelFolderSnapshot::Take(Vault()); }
    // The bytes the table's own writer makes of it.
    std::string TableBytes(trelFileData& table)
    {
        // reference.trel lies outside Vault(), so making the expected bytes never shows up in a
        // vault snapshot.
        const trelString path = m_tmp.Sub(u"reference.trel");
        EXPECT_TRUE(table.Flush(path, true, false));
        std::string bytes;
        EXPECT_EQ(0u, FS::ReadFile(path, bytes));
        EXPECT_TRUE(trel_DoneOrMissing(FS::DeleteFile(path)));
        return bytes;
    }

    trelTempFolder m_tmp;
    trelFaultScope m_faults;
    trelFolderSnapshot m_before;
    trelFileData m_table;
    std::vector<trelString> m_told;
};

TEST_F(trelActionFileDataTest, WritesWithABackupThatUndoPutsBack)
{
    // The expected tree after Perform: unchanged except that users.trel holds the table's bytes.
    // The backup is removed from the live snapshot before comparing, because its name is
    // generated.
    trelFolderSnapshot written = m_before;
    written.SetFile(u"tvxrc\\users.trel", TableBytes(m_table));

    trelActionFileData action(&m_table, Backups(), u"");
    ASSERT_TRUE(action.Perform());
    trelFolderSnapshot now = Snap();
    trelFolderSnapshot backups = now.Below(u"_temp\\_transactions");
    // Without Prepare there is no early link, so Perform copied the old file: exactly one backup,
    // holding the old bytes.
    ASSERT_EQ(backups.Entries().size(), 1u);
    EXPECT_EQ(backups.Entries().begin()->second.bytes, "old users");
    now.RemoveBelow(u"_temp\\_transactions");
    EXPECT_TRUE(trel_SameSnapshot(written, now));
    // Perform calls NotifyCacheUpdate itself only after a failed write, so this single entry comes
    // from the successful write.
    EXPECT_EQ(m_told, std::vector<trelString>{V(u"tvxrc\\users.trel")});

    m_told.clear();
    // Undo copies the backup over the table, tells the cache, then deletes the backup, which
    // leaves the backups folder empty again.
    ASSERT_TRUE(action.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
    // The data cache is told about the file put back.
    EXPECT_EQ(m_told, std::vector<trelString>{V(u"tvxrc\\users.trel")});
    m_told.clear();
    // m_bPerformed is false after the first Undo, so the second Undo and DeleteBackup return true
    // and touch neither files nor the cache.
    EXPECT_TRUE(action.Undo());
    EXPECT_TRUE(action.DeleteBackup());
    EXPECT_TRUE(m_told.empty());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));

    // DeleteBackup clears m_bPerformed and deletes the copy, so the new table stays and the later
    // Undo does nothing.
    trelActionFileData committed(&m_table, Backups(), u"");
    ASSERT_TRUE(committed.Perform());
    EXPECT_TRUE(committed.DeleteBackup());
    EXPECT_TRUE(trel_SameSnapshot(written, Snap()));
    EXPECT_TRUE(committed.Undo());
    EXPECT_TRUE(trel_SameSnapshot(written, Snap()));
}

TEST_F(trelActionFileDataTest, NewFileIsWrittenWithoutBackupAndUndoDeletesIt)
{
    trelFolderSnapshot written = m_before;
    written.SetFile(u"tvxrc\\groups.trel", TableBytes(m_table));

    // The target given in place of the table's own path.
    trelActionFileData action(&m_table, Backups(), V(u"tvxrc\\groups.trel"));
    // groups.trel does not exist, so Perform makes no backup and m_bBackedUp stays false; the
    // expected snapshot has nothing new in the backups folder.
    ASSERT_TRUE(action.Perform());
    EXPECT_TRUE(trel_SameSnapshot(written, Snap()));
    // With no backup, Undo takes the branch that deletes the written file.
    ASSERT_TRUE(action.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
    EXPECT_EQ(m_told.back(), V(u"tvxrc\\groups.trel"));

    // Undo succeeds when the new file is gone already.
    trelActionFileData gone(&m_table, Backups(), V(u"tvxrc\\groups.trel"));
    ASSERT_TRUE(gone.Perform());
    ASSERT_EQ(FS::DeleteFile(V(u"tvxrc\\groups.trel")), kWinErrorSuccess);
    // Undo's delete counts kWinErrorFileNotFound as done, so a file removed by someone else still
    // lets Undo succeed.
    EXPECT_TRUE(gone.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

// A write that fails leaves the file as it was and no backup behind: an old
// file comes back from the backup, a new one is removed.
TEST_F(trelActionFileDataTest, FailedWriteLeavesTheFileAsItWas)
{
    // The existing users.trel is restored from its backup. The absent groups.trel has no backup,
    // and its partial file is deleted.
    for (const char16_t* name : {u"tvxrc\\users.trel", u"tvxrc\\groups.trel"}) {
        SCOPED_TRACE(std::string(name, name + trel_StrLen(name)));
        // Only the table's own write is made to fail; the backup copy still works, as the single
        // Flush message below shows.
        m_faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*.trel");
        m_faults.FailAlways(trelFsCall::Open, kWinErrorDiskFull, u"*.trel");
        trelActionFileData action(&m_table, Backups(), V(name));
        EXPECT_FALSE(action.Perform());
        trel_FaultClearAll();
        trelString text;
        uint32_t code = 1;
        // Flush failure is reported with kind 0 and code 0, and because the restore worked nothing
        // is appended to the text.
        EXPECT_EQ(action.GetError(text, code), 0);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(text, trel_Format(u"trelActionFileData::Perform() -- m_pFileData->Flush(%s)", V(name)));
        // A restore that works leaves m_bPerformed false and the backup deleted, so the vault
        // matches m_before.
        EXPECT_FALSE(action.IsPerformed());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
    }
}

// When the old file cannot be copied back after a failed write, the message
// says so and the backup stays for Undo, which puts it back.
TEST_F(trelActionFileDataTest, FailedRestoreIsReportedAndLeftToUndo)
{
    trelActionFileData action(&m_table, Backups(), u"");
    // The write fails; the copy to the backup works, every copy after it fails.
    m_faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*.trel");
    m_faults.FailAlways(trelFsCall::Open, kWinErrorDiskFull, u"*.trel");
    m_faults.Fail(trelFsCall::Copy, kWinErrorSharingViolation, u"*", 2, 0);
    EXPECT_FALSE(action.Perform());
    trel_FaultClearAll();
    trelString text;
    uint32_t code = 0;
    EXPECT_EQ(action.GetError(text, code), 0);
    // RestoreAfterFailedWrite overwrites the code with the failed restore's, while the kind stays
    // 0 from the Flush error. The text is the Flush message with the restore error appended. The
    // middle part is the generated backup name, so only the head and the tail are compared.
    EXPECT_EQ(code, kWinErrorSharingViolation);
    const trelString head = trel_Format(
        u"trelActionFileData::Perform() -- m_pFileData->Flush(%s) ;Additional Error: CopyFile(%s\\trelTransact_",
        V(u"tvxrc\\users.trel"), Backups());
    EXPECT_EQ(text.substr(0, head.size()), head);
    const trelString tail = trel_Format(u", %s) --> restore failed: %s", V(u"tvxrc\\users.trel"), Why(32));
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // A failed restore sets m_bPerformed, which keeps the backup; with the faults cleared, Undo
    // copies it back and deletes it.
    EXPECT_TRUE(action.IsPerformed());
    EXPECT_TRUE(action.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelActionFileDataTest, FailedBackupChangesNothing)
{
    // The first copy, to the backup, fails, so Perform returns before Flush: the table, the
    // backups folder and the cache are untouched.
    m_faults.Fail(trelFsCall::Copy, kWinErrorDiskFull);
    trelActionFileData action(&m_table, Backups(), u"");
    EXPECT_FALSE(action.Perform());
    trel_FaultClearAll();
    trelString text;
    uint32_t code = 0;
    // The CopyFile failure is reported with kind 50, and Why(112) is the tail for
    // kWinErrorDiskFull, as the code check beside it confirms.
    EXPECT_EQ(action.GetError(text, code), 50);
    EXPECT_EQ(code, kWinErrorDiskFull);
    const trelString head = trel_Format(u"trelActionFileData::Perform() -- CopyFile(%s, %s\\trelTransact_",
                                        V(u"tvxrc\\users.trel"), Backups());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - Why(112).size()), Why(112));
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
    EXPECT_TRUE(m_told.empty());
}

TEST_F(trelActionFileDataTest, FailedBackupDeletionIsReportedAndKeepsTheWrite)
{
    trelActionFileData action(&m_table, Backups(), u"");
    ASSERT_TRUE(action.Perform());
    trelFolderSnapshot written = Snap();
    const trelFolderSnapshot backups = written.Below(u"_temp\\_transactions");
    ASSERT_EQ(backups.Entries().size(), 1u);
    // The backup's full path is rebuilt from its snapshot name so the message can be compared
    // exactly.
    const trelString backup = Backups() + u"\\" + backups.Entries().begin()->first;
    // DeleteBackup removes the backup with DeleteFile, yet its message still names
    // trel_DeleteDirectory, and the test holds to that wording.
    m_faults.Fail(trelFsCall::DeleteFile, kWinErrorAccessDenied, u"*trelTransact_*");
    EXPECT_FALSE(action.DeleteBackup());
    trel_FaultClearAll();
    trelString text;
    uint32_t code = 0;
    action.GetError(text, code);
    EXPECT_EQ(code, kWinErrorAccessDenied);
    EXPECT_EQ(text, trel_Format(u"trelActionFileData::DeleteBackup() -- trel_DeleteDirectory(%s) failed with: %s",
                                backup, Why(5)));
    // DeleteBackup clears m_bPerformed before it deletes, so after this failure the write and the
    // backup both stay, and a later Undo would do nothing.
    EXPECT_TRUE(trel_SameSnapshot(written, Snap()));
}

TEST_F(trelActionFileDataTest, NoTable)
{
    // A null table fails before any backup name is made, and Undo returns true because nothing was
    // performed.
    trelActionFileData action(nullptr, Backups(), u"");
    EXPECT_FALSE(action.Perform());
    trelString text;
    uint32_t code = 7;
    EXPECT_EQ(action.GetError(text, code), 0);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(text, u"trelActionFileData::Perform() -- m_pFileData == NULL.");
    EXPECT_TRUE(action.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

} // namespace
