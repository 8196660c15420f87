/*
 * Exercises trelTransactionSet against real files in a temporary vault: each test binds new tables
 * to vault paths, adds them to a set, and commits or rolls back while trelFaultScope makes chosen
 * file-system calls fail. The fixture records every path the data cache is told about through the
 * cache-update hook. It compares folder snapshots with the one taken at the end of SetUp, so a
 * failed commit must leave the vault as it was. LogCapture sends the server log into its own
 * temporary folder so tests can look for exact failure messages.
 */
#include "foundation/trelTransactionSet.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using FS = trelFileSystem;

// The server log's lines, without their time stamps, while it lives.
class LogCapture {
public:
    // The log is opened here and closed in the destructor; m_folder is built before this body runs
    // and removed after the destructor body, so the file exists for the log's whole life.
    LogCapture() { trel_GetServerLog().Open(m_folder.Sub(u"server.log"), 0x3FFFF); }
    ~LogCapture() { trel_GetServerLog().Close(); }
    std::vector<std::string> Lines() const
    {
        std::string bytes;
        EXPECT_EQ(0u, FS::ReadFile(m_folder.Sub(u"server.log"), bytes));
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < bytes.size()) {
            // Lines end in "\r\r\n"; the last piece may have no terminator, in which case end is
            // npos and substr takes the rest.
            size_t end = bytes.find("\r\r\n", pos);
            std::string line = bytes.substr(pos, end - pos);
            // Drops everything up to the first tab, the time stamp: "stamp\tmessage" gives
            // "message". With no tab, find gives npos and npos + 1 wraps to 0, so the whole line
            // is kept.
            lines.push_back(line.substr(line.find('\t') + 1));
            pos = end == std::string::npos ? bytes.size() : end + 3;
        }
        return lines;
    }
    bool Has(const std::string& line) const
    {
        std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    trelTempFolder m_folder;
};

std::string Narrow(trelStringView text)
{
    // Each UTF-16 unit is cast to a char by value, which keeps the text only where the path is
    // plain ASCII.
    return std::string(text.begin(), text.end());
}

class trelTransactionSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both files exist before each test, each with one row naming itself, so a test can show
        // that an overwritten file is put back.
        for (const char16_t* name : {u"tvxrc\\users.trel", u"tvxrc\\groups.trel"}) {
            trelFileData old;
            old.AddRowFromArray({u"old", name});
            ASSERT_EQ(0u, FS::CreateDirectories(V(u"tvxrc")));
            ASSERT_TRUE(old.Flush(V(name), true, false));
            ASSERT_EQ(FS::SetModifiedTime(V(name), 1000000000), kWinErrorSuccess);
        }
        // Taken after both files are written, this is the state every failed commit must restore.
        m_before = Snap();
        // The hook appends, in call order, every path the data cache is told to update; tests
        // compare these lists with the expected order.
        trelFileData::SetCacheUpdateHook([this](const trelString& path) { m_told.push_back(path); });
    }
    // Removes the hook before the fixture goes, since the lambda holds this.
    void TearDown() override { trelFileData::SetCacheUpdateHook(nullptr); }

    trelString Vault() const { return m_tmp.Sub(u"vault\\"); }
    trelString V(trelStringView relative) const { return Vault() + trelString(relative); }
    trelFolderSnapshot Snap() const { return trelFolderSnapshot::Take(Vault()); }

    // A new table bound to a vault file, with one row.
    trelFileData* Table(trelStringView relative, trelStringView cell)
    {
        auto* table = new trelFileData;
        table->SetFilePath(V(relative));
        table->AddRowFromArray({trelString(cell), u"x"});
        return table;
    }
    // The bytes the table's own writer makes of it.
    std::string BytesOf(trelFileData& table)
    {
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
    std::vector<trelString> m_told;
};

TEST_F(trelTransactionSetTest, CommitWritesEveryTable)
{
    // The expected state is the vault as set up, with users.trel replaced and the new admin.trel
    // added with the bytes each table's writer makes.
    trelFolderSnapshot written = m_before;
    {
        trelTransactionSet set(true);
        trelFileData* users = Table(u"tvxrc\\users.trel", u"admin");
        trelFileData* admin = Table(u"tvxrc\\admin.trel", u"admin");
        written.SetFile(u"tvxrc\\users.trel", BytesOf(*users));
        written.SetFile(u"tvxrc\\admin.trel", BytesOf(*admin));
        // Add returns the set's new count: 1, then 2.
        EXPECT_EQ(set.Add(users), 1);
        EXPECT_EQ(set.Add(admin), 2);
        EXPECT_EQ(set.GetCount(), 2);
        ASSERT_TRUE(set.Commit(false));
        EXPECT_EQ(m_told, (std::vector<trelString>{V(u"tvxrc\\users.trel"), V(u"tvxrc\\admin.trel")}));
    }
    // The tables' backups went with them.
    EXPECT_TRUE(trel_SameSnapshot(written, Snap()));
}

TEST_F(trelTransactionSetTest, CommitCanDeleteTheTablesItDoesNotOwn)
{
    // A set built with false; Commit(true) still deletes the tables it was given, leaving the
    // count at 0.
    trelTransactionSet set(false);
    EXPECT_GT(set.Add(Table(u"tvxrc\\users.trel", u"admin")), 0);
    EXPECT_GT(set.Add(Table(u"tvxrc\\groups.trel", u"staff")), 0);
    ASSERT_TRUE(set.Commit(true));
    EXPECT_EQ(set.GetCount(), 0);
    // Nothing is left to roll back (and the sanitizer sees no leak).
    EXPECT_TRUE(set.Rollback(-1));
}

// A table that fails to be written is restored with the ones before it (and
// those after it, backed up before any was written, get their backups
// back), and the data cache hears about every table put back.
TEST_F(trelTransactionSetTest, FailedWriteRestoresTheFailingTableAndThoseBefore)
{
    LogCapture log;
    {
        trelTransactionSet set(true);
        EXPECT_GT(set.Add(Table(u"tvxrc\\users.trel", u"admin")), 0);
        EXPECT_GT(set.Add(Table(u"tvxrc\\admin.trel", u"admin")), 0);
        EXPECT_GT(set.Add(Table(u"tvxrc\\groups.trel", u"staff")), 0);
        EXPECT_GT(set.Add(Table(u"tvxrc\\never.trel", u"x")), 0);
        // Replace and Open both fail only for groups.trel, so users.trel and admin.trel are
        // written before the failure.
        m_faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*\\groups.trel");
        m_faults.FailAlways(trelFsCall::Open, kWinErrorDiskFull, u"*\\groups.trel");
        EXPECT_FALSE(set.Commit(false));
        trel_FaultClearAll();
        // m_told also holds the paths written before the failure, so only its last four entries,
        // the restores, are checked.
        std::vector<trelString> restored(m_told.end() - 4, m_told.end());
        EXPECT_EQ(restored, (std::vector<trelString>{V(u"tvxrc\\users.trel"), V(u"tvxrc\\admin.trel"),
                                                     V(u"tvxrc\\groups.trel"), V(u"tvxrc\\never.trel")}));
    }
    EXPECT_TRUE(log.Has("trelTransactionSet::Commit() -- Transaction failed: Could not flush " +
                        Narrow(V(u"tvxrc\\groups.trel"))));
    // admin.trel and never.trel did not exist before, so matching m_before means the restore also
    // left neither of them behind.
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelTransactionSetTest, FailedBackupRestoresThoseBefore)
{
    LogCapture log;
    {
        trelTransactionSet set(true);
        EXPECT_GT(set.Add(Table(u"tvxrc\\users.trel", u"admin")), 0);
        EXPECT_GT(set.Add(Table(u"tvxrc\\groups.trel", u"staff")), 0);
        // The backup copy fails for the second table, after users.trel has already been backed up.
        m_faults.FailAlways(trelFsCall::Copy, kWinErrorSharingViolation, u"*\\groups.trel");
        EXPECT_FALSE(set.Commit(false));
        trel_FaultClearAll();
    }
    EXPECT_TRUE(log.Has("trelTransactionSet::Commit() -- Transaction failed: Could not Set backup on file: " +
                        Narrow(V(u"tvxrc\\groups.trel"))));
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelTransactionSetTest, RollbackAfterCommitOnly)
{
    LogCapture log;
    trelTransactionSet set(true);
    EXPECT_GT(set.Add(Table(u"tvxrc\\users.trel", u"admin")), 0);
    // Rollback before any Commit is refused with false and a log line, and touches no file.
    EXPECT_FALSE(set.Rollback(-1));
    EXPECT_TRUE(log.Has("trelTransactionSet::Rollback() -- Transaction aborted. Commit() not called."));
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));

    ASSERT_TRUE(set.Commit(false));
    m_told.clear();
    // After a commit, Rollback puts users.trel back and the cache is told once.
    EXPECT_TRUE(set.Rollback(-1));
    EXPECT_EQ(m_told, std::vector<trelString>{V(u"tvxrc\\users.trel")});
    trelFolderSnapshot now = Snap();
    now.Remove(u"tvxrc\\users.trel_"); // the table's backup, until the table goes
    EXPECT_TRUE(trel_SameSnapshot(m_before, now));
}

TEST_F(trelTransactionSetTest, NullTableIsRefused)
{
    LogCapture log;
    trelTransactionSet set(true);
    // A null table is refused with 0, which a real Add never returns since its first result is 1.
    EXPECT_EQ(set.Add(nullptr), 0);
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_TRUE(log.Has("trelTransactionSet::Add() -- Input parameter i_pFileData is NULL."));
}

} // namespace

// A disk that stays full: the restore renames each backup back, which needs
// no space, so the vault is as before and the failure is a clean one.
TEST_F(trelTransactionSetTest, ADiskThatStaysFullStillRollsBack)
{
    trelTransactionSet set(true);
    EXPECT_GT(set.Add(Table(u"tvxrc\\users.trel", u"admin")), 0);
    EXPECT_GT(set.Add(Table(u"tvxrc\\groups.trel", u"staff")), 0);
    // The first table is written; from then on no write finds room.
    m_faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, {}, 2, 0);
    m_faults.Fail(trelFsCall::Copy, kWinErrorDiskFull, u"*groups.trel", 2, 0);
    EXPECT_FALSE(set.Commit(false));
    // TREL_ERR_GENERAL, not TREL_ERR_ROLLBACK_FAILED as in the next test: the commit failed but
    // its rollback succeeded.
    EXPECT_EQ(set.GetError(), TREL_ERR_GENERAL);
    trel_FaultClearAll();
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

// A second fault while rolling back: reported as its own error, and the
// table's backup is kept beside it.
TEST_F(trelTransactionSetTest, ARollbackThatFailsIsReportedAndKeepsTheBackup)
{
    LogCapture log;
    {
        trelTransactionSet set(true);
        EXPECT_GT(set.Add(Table(u"tvxrc\\users.trel", u"admin")), 0);
        EXPECT_GT(set.Add(Table(u"tvxrc\\groups.trel", u"staff")), 0);
        // The write of groups.trel fails, starting a rollback; the move of users.trel_ back over
        // users.trel is then denied.
        m_faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, u"*groups.trel");
        m_faults.Fail(trelFsCall::Move, kWinErrorAccessDenied, u"*users.trel_");
        EXPECT_FALSE(set.Commit(false));
        EXPECT_EQ(set.GetError(), TREL_ERR_ROLLBACK_FAILED);
    }
    EXPECT_TRUE(
        log.Has("trelTransactionSet::Commit() -- could not roll back: the tables written keep their backups for "
                "the recovery at the next start."));
    std::string backup;
    ASSERT_EQ(FS::ReadFile(V(u"tvxrc\\users.trel_"), backup), kWinErrorSuccess);
    // The kept backup holds exactly the bytes users.trel had before the commit.
    EXPECT_EQ(backup, m_before.Entries().at(u"tvxrc\\users.trel").bytes);
}
