// Crash recovery: a transaction and a table set, each ended by a crash at
// every file-system call in turn; the recovery at the next start leaves the
// vault as it was before or as it is after, with no backup or temporary
// file left.
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelFileData.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionJournal.h"
#include "foundation/trelTransactionSet.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FS = trelFileSystem;

std::string TableBytes(std::u16string_view text)
{
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousRoot = trel_GetVaultRoot();
        trel_SetVaultRoot(Vault());
    }
    void TearDown() override
    {
        trel_FaultClearAll();
        trel_SetVaultRoot(m_previousRoot);
    }
    trelString Vault() const { return m_tmp.Sub(u"vault\\"); }
    trelString V(trelStringView relative) const { return Vault() + trelString(relative); }

    void MakeVault()
    {
        ASSERT_TRUE(trel_DoneOrMissing(FS::DeleteTree(m_tmp.Sub(u"vault"))));
        trel_MakeTree(Vault(), {{u"projects\\p1\\a.txt", "A"},
                                {u"projects\\p1\\old.txt", "OLD"},
                                {u"projects\\p1\\del.txt", "DEL"},
                                {u"projects\\p1\\t1.trel", TableBytes(u"#D1\t2\r\nold\t1\r\n")},
                                {u"tvxrc\\users.trel", TableBytes(u"#D1\t2\r\nann\tx\r\n")},
                                {u"src\\c1.txt", "C1"},
                                {u"src\\c2.txt", "C2"},
                                {u"_temp\\_transactions\\", ""}});
    }
    trelFolderSnapshot Snap() const { return trelFolderSnapshot::Take(Vault()); }

    // One multi-action transaction: a folder, a move, two copies (one over
    // a file), a delete and two tables (one new).
    bool RunTransaction()
    {
        trelTransaction tx;
        tx.AddAction(new trelActionCreateDirectory(V(u"projects\\p1\\newdir")));
        tx.AddAction(new trelActionMoveFile(V(u"projects\\p1\\a.txt"), V(u"projects\\p1\\newdir\\a.txt")));
        tx.AddAction(new trelActionCopyFile(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), u""));
        tx.AddAction(new trelActionCopyFile(V(u"src\\c2.txt"), V(u"projects\\p1\\new.txt"), u""));
        tx.AddAction(new trelActionDeleteFile(V(u"projects\\p1\\del.txt"), u""));
        trelFileData t1, t2;
        t1.SetFilePath(V(u"projects\\p1\\t1.trel"));
        t1.AddRowFromArray({u"new", u"2"});
        t2.SetFilePath(V(u"projects\\p1\\t2.trel"));
        t2.AddRowFromArray({u"fresh", u"3"});
        tx.AddAction(new trelActionFileData(&t1, u"", u""));
        tx.AddAction(new trelActionFileData(&t2, u"", u""));
        return tx.Perform(true, true);
    }

    // A table set: one table rewritten, one new.
    bool RunSet()
    {
        trelTransactionSet set(true);
        auto* users = new trelFileData;
        users->SetFilePath(V(u"tvxrc\\users.trel"));
        users->AddRowFromArray({u"bob", u"y"});
        auto* groups = new trelFileData;
        groups->SetFilePath(V(u"tvxrc\\groups.trel"));
        groups->AddRowFromArray({u"staff", u"z"});
        set.Add(users);
        set.Add(groups);
        return set.Commit(false);
    }

    // Nothing of a transaction is left: no journal folder, no backup beside
    // a table, no temporary file.
    ::testing::AssertionResult NothingLeft(const trelFolderSnapshot& snap)
    {
        for (const auto& [path, entry] : snap.Entries()) {
            if (path.compare(0, 20, u"_temp\\_transactions\\") == 0 || path.back() == u'_' ||
                path.find(u".trel~") != trelString::npos)
                return ::testing::AssertionFailure() << "left: " << std::string(path.begin(), path.end());
        }
        return ::testing::AssertionSuccess();
    }

    // Runs the work once whole for the state after, then ends it at every
    // file-system call in turn and recovers.
    void KillAtEveryCall(const std::function<bool()>& work, std::initializer_list<trelStringView> written)
    {
        MakeVault();
        const trelFolderSnapshot before = Snap();
        ASSERT_TRUE(work());
        trelFolderSnapshot after = Snap();
        for (trelStringView path : written)
            after.SetFile(path, after.Entries().at(trelString(path)).bytes); // any time
        ASSERT_TRUE(NothingLeft(after));
        int kills = 0;
        for (uint32_t n = 1; n < 5000; ++n) {
            MakeVault();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                trelFaultRule rule;
                rule.call = trelFsCall::Any;
                rule.nth = n;
                rule.endProcess = true;
                trel_FaultArm(rule);
                ::_exit(work() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            if (code == 0) {
                // Every call passed: the work is whole, and recovery keeps it.
                trel_RecoverTransactions(Vault());
                EXPECT_TRUE(trel_SameSnapshot(after, Snap()));
                EXPECT_GT(kills, 5);
                return;
            }
            ASSERT_EQ(code, kTrelFaultExitCode) << "call " << n;
            ++kills;
            trel_RecoverTransactions(Vault());
            const trelFolderSnapshot now = Snap();
            EXPECT_TRUE(trel_SameSnapshot(before, now) || trel_SameSnapshot(after, now)) << "killed at call " << n;
            EXPECT_TRUE(NothingLeft(now)) << "killed at call " << n;
        }
        FAIL() << "the work never ran to its end";
    }

    trelTempFolder m_tmp;
    trelString m_previousRoot;
};

} // namespace

TEST_F(RecoveryTest, ATransactionKilledAtAnyFileCallIsUndoneOrWhole)
{
    KillAtEveryCall([this] { return RunTransaction(); },
                    {u"projects\\p1\\t1.trel", u"projects\\p1\\t2.trel"});
}

TEST_F(RecoveryTest, ATableSetKilledAtAnyFileCallIsUndoneOrWhole)
{
    KillAtEveryCall([this] { return RunSet(); }, {u"tvxrc\\users.trel", u"tvxrc\\groups.trel"});
}

// A journal that remains after an undo that failed is finished at the next
// start, and a committed one only loses its backups.
TEST_F(RecoveryTest, RecoveryFinishesAFailedUndoAndClearsACommittedJournal)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    {
        trelFaultRule failCopy{trelFsCall::Copy, 1, 1, u"*c2.txt", kWinErrorDiskFull};
        trelFaultRule failUndo{trelFsCall::Copy, 2, 0, u"*old.txt", kWinErrorAccessDenied};
        trel_FaultArm(failCopy);
        trel_FaultArm(failUndo);
        trelTransaction tx;
        tx.AddAction(new trelActionCopyFile(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), u""));
        tx.AddAction(new trelActionCopyFile(V(u"src\\c2.txt"), V(u"projects\\p1\\new.txt"), u""));
        EXPECT_FALSE(tx.Perform(true, true));
        trel_FaultClearAll();
    }
    EXPECT_FALSE(trel_SameSnapshot(before, Snap()));
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    EXPECT_TRUE(NothingLeft(Snap()));

    // A committed journal with a backup still there: the backup goes, the
    // vault stays as committed.
    trelTransactionJournal journal;
    ASSERT_TRUE(journal.Create(trel_GetTransactionsFolder()));
    ASSERT_EQ(FS::WriteFile(journal.BackupPath(0), "stale"), kWinErrorSuccess);
    ASSERT_TRUE(journal.Write({{u"copy", V(u"projects\\p1\\old.txt"), journal.BackupPath(0), true}}));
    ASSERT_TRUE(journal.MarkCommitted());
    ASSERT_EQ(FS::WriteFile(V(u"projects\\.trel~1_2.tmp"), "t"), kWinErrorSuccess);
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 0);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
}
