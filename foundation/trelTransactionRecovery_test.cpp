// Crash recovery: a transaction, a table set, and an operation of both
// under one journal, each ended by a crash at every file-system call in
// turn; the recovery at the next start (itself ended at each of its calls
// and run again) leaves the vault as it was before or as it is after, with
// no journal, backup or temporary file left.
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelFileData.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionJournal.h"
#include "foundation/trelTransactionRecovery.h"
#include "foundation/trelTransactionSet.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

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

// A chunk of journal lines as the journal adds it: the lines, then their
// check (the CRC-32 of the lines, in hex).
std::string Checked(const std::string& chunk)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx",
                  ::crc32(0L, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    return chunk + "check\t" + hex + "\n";
}

trelString ParentOfPath(trelStringView path)
{
    const size_t at = path.rfind(u'\\');
    return at == trelStringView::npos ? trelString() : trelString(path.substr(0, at));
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
        tx.AddAction(std::make_unique<trelActionCreateDirectory>(V(u"projects\\p1\\newdir")));
        tx.AddAction(
            std::make_unique<trelActionMoveFile>(V(u"projects\\p1\\a.txt"), V(u"projects\\p1\\newdir\\a.txt")));
        tx.AddAction(std::make_unique<trelActionCopyFile>(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), u""));
        tx.AddAction(std::make_unique<trelActionCopyFile>(V(u"src\\c2.txt"), V(u"projects\\p1\\new.txt"), u""));
        tx.AddAction(std::make_unique<trelActionDeleteFile>(V(u"projects\\p1\\del.txt"), u""));
        trelFileData t1, t2;
        t1.SetFilePath(V(u"projects\\p1\\t1.trel"));
        t1.AddRowFromArray({u"new", u"2"});
        t2.SetFilePath(V(u"projects\\p1\\t2.trel"));
        t2.AddRowFromArray({u"fresh", u"3"});
        tx.AddAction(std::make_unique<trelActionFileData>(&t1, u"", u""));
        tx.AddAction(std::make_unique<trelActionFileData>(&t2, u"", u""));
        return tx.Perform(true, true);
    }

    // A table set: one table rewritten, one new; deleteAtCommit: the set
    // deletes its tables at the commit instead of when it goes.
    bool RunSet(bool deleteAtCommit = false)
    {
        trelTransactionSet set(true);
        auto* users = new trelFileData;
        users->SetFilePath(V(u"tvxrc\\users.trel"));
        users->AddRowFromArray({u"bob", u"y"});
        auto* groups = new trelFileData;
        groups->SetFilePath(V(u"tvxrc\\groups.trel"));
        groups->AddRowFromArray({u"staff", u"z"});
        EXPECT_GT(set.Add(users), 0);
        EXPECT_GT(set.Add(groups), 0);
        return set.Commit(deleteAtCommit);
    }

    // One operation in two parts under one journal: a transaction makes a
    // folder, moves a file into it and writes a table there; a table set
    // then rewrites a table and writes a new one in the new folder. A set
    // that fails undoes the transaction too; the transaction's commit makes
    // both final.
    bool RunTransactionAndSet()
    {
        trelTransaction tx;
        tx.AddAction(std::make_unique<trelActionCreateDirectory>(V(u"projects\\p2")));
        tx.AddAction(std::make_unique<trelActionMoveFile>(V(u"projects\\p1\\a.txt"), V(u"projects\\p2\\a.txt")));
        trelFileData tree;
        tree.SetFilePath(V(u"projects\\p2\\tree.trel"));
        tree.AddRowFromArray({u"a.txt", u"1"});
        tx.AddAction(std::make_unique<trelActionFileData>(&tree, u"", u""));
        trelTransactionSet set(true);
        set.JoinJournal(tx);
        auto* users = new trelFileData;
        users->SetFilePath(V(u"tvxrc\\users.trel"));
        users->AddRowFromArray({u"bob", u"y"});
        auto* attributes = new trelFileData;
        attributes->SetFilePath(V(u"projects\\p2\\attributes.trel"));
        attributes->AddRowFromArray({u"Project 2"});
        EXPECT_GT(set.Add(users), 0);
        EXPECT_GT(set.Add(attributes), 0);
        if (!tx.Perform(true, false))
            return false;
        if (!set.Commit(false)) {
            tx.Undo(-2);
            return false;
        }
        if (!tx.DeleteBackups()) {
            // Not committed: the set first, then the transaction.
            (void)set.Rollback(-1);
            (void)tx.Undo(-2);
            return false;
        }
        return true;
    }

    // A transaction whose work ahead (before its locks) made the journal's
    // folder and, in it, a copy of a source that a copy action then links
    // onto its target (over a file and as a new one).
    bool RunWithWorkAhead()
    {
        trelTransaction tx;
        const trelString folder = tx.MakeJournalFolder();
        if (folder.empty())
            return false;
        auto over = std::make_unique<trelActionCopyFile>(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), u"");
        auto fresh = std::make_unique<trelActionCopyFile>(V(u"src\\c2.txt"), V(u"projects\\p1\\new.txt"), u"");
        {
            trelFolderSyncScope unsynced(nullptr);
            if (FS::CopyFile(V(u"src\\c1.txt"), folder + u"\\c1", true) == 0)
                over->SetPreparedCopy(folder + u"\\c1");
            if (FS::CopyFile(V(u"src\\c2.txt"), folder + u"\\c2", true) == 0)
                fresh->SetPreparedCopy(folder + u"\\c2");
        }
        tx.AddAction(std::move(over));
        tx.AddAction(std::move(fresh));
        trelFileData t1;
        t1.SetFilePath(V(u"projects\\p1\\t1.trel"));
        t1.AddRowFromArray({u"new", u"2"});
        tx.AddAction(std::make_unique<trelActionFileData>(&t1, u"", u""));
        return tx.Perform(true, true);
    }

    // The next start's recovery; false when it cannot finish.
    bool Recover() { return trel_RecoverTransactions(Vault()) != TREL_RECOVERY_INCOMPLETE; }

    // Cuts the work short at every file-system call in turn (every fifth
    // crash point in a child process ended there), recovers, and,
    // after every endStartEvery-th crash point, also cuts the recovery
    // short at each of its calls (every third one also in a child ended
    // there) and runs it again.
    // With faults, the work also meets them at every run (and must answer
    // what the next start keeps).
    void CrashAtEveryCall(std::function<bool()> work, uint32_t endStartEvery, std::function<void()> faults = {})
    {
        MakeVault();
        trelCrashTest test;
        test.vault = Vault();
        test.work = std::move(work);
        test.faults = faults;
        test.start = [this] { return Recover(); };
        test.childEvery = 5;
        test.endStartEvery = endStartEvery;
        test.startChildEvery = 3;
        test.childAtEverySync = true;
        const trelCrashTestCounts counts = trel_RunCrashTest(test);
        EXPECT_GT(counts.asBefore, 5u);
        if (!faults || counts.faultedRunDone) {
            EXPECT_GT(counts.asAfter, 0u);
        }
        EXPECT_GT(counts.children, 2u);
        EXPECT_GT(counts.startsEnded, counts.crashPoints / endStartEvery);
        EXPECT_GT(counts.startChildren, 2u);
        EXPECT_GT(counts.syncChildren, 2u);
    }

    trelTempFolder m_tmp;
    trelString m_previousRoot;
};

} // namespace

TEST_F(RecoveryTest, ATransactionKilledAtAnyFileCallIsUndoneOrWhole)
{
    CrashAtEveryCall([this] { return RunTransaction(); }, 8);
}

TEST_F(RecoveryTest, ATableSetKilledAtAnyFileCallIsUndoneOrWhole)
{
    CrashAtEveryCall([this] { return RunSet(); }, 4);
}

TEST_F(RecoveryTest, AnOperationsWorkAheadOfItsFirstChangeIsUndoneOrWholeWhenKilledAtAnyFileCall)
{
    CrashAtEveryCall([this] { return RunWithWorkAhead(); }, 4);
}

// Each operation meets a journal that cannot be written (or removed) after
// its first write, the commit mark among what fails, or a table backup
// that cannot be deleted after the commit, and besides a crash at every
// file call: the answer agrees with what the next start keeps, and nothing
// of the operation is left once it has run.
TEST_F(RecoveryTest, AFailingJournalOrBackupDeletionEndsAsAnsweredAfterTheNextStart)
{
    const struct {
        const char* name;
        std::function<bool()> work;
        uint32_t endStartEvery;
    } operations[] = {
        {"transaction", [this] { return RunTransaction(); }, 16},
        {"table set", [this] { return RunSet(); }, 4},
        {"transaction and table set", [this] { return RunTransactionAndSet(); }, 12},
    };
    const struct {
        const char* name;
        std::function<void()> arm;
    } faults[] = {
        {"the journal after its first write", [] { (void)trel_FailJournalFrom(3); }},
        {"every write of the journal after its first, not its deletion",
         [] {
             trelFaultRule open;
             open.call = trelFsCall::Open; // an addition at its end
             open.pathPattern = u"*\\_transactions\\*\\journal";
             open.times = 0;
             open.error = kWinErrorDiskFull;
             trel_FaultArm(open);
             trelFaultRule replace = open;
             replace.call = trelFsCall::Replace;
             replace.nth = 2;
             trel_FaultArm(replace);
         }},
        {"every deletion of a table's backup after the commit",
         [] {
             trelFaultRule rule;
             rule.call = trelFsCall::DeleteFile;
             rule.pathPattern = u"*\\users.trel_";
             rule.nth = 2; // the first clears the way for the backup
             rule.times = 0;
             rule.error = kWinErrorAccessDenied;
             trel_FaultArm(rule);
         }},
    };
    for (const auto& operation : operations) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(operation.name) + ", failing: " + fault.name);
            CrashAtEveryCall(operation.work, operation.endStartEvery, fault.arm);
            if (HasFailure())
                return;
        }
    }
}

// The folder made ahead is the journal's; one never written into goes with
// the transaction; a name taken meanwhile is drawn again; a copy made ahead
// becomes the target itself, or, when it cannot be linked, the source is
// copied as before.
TEST_F(RecoveryTest, AJournalFolderMadeAheadServesPerformOrGoesWithTheTransaction)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    trelString made;
    {
        trelTransaction unused;
        made = unused.MakeJournalFolder();
        ASSERT_FALSE(made.empty());
        EXPECT_TRUE(FS::IsDirectory(made));
    }
    EXPECT_FALSE(FS::Exists(made)) << "a folder no journal was written into goes";
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));

    for (const bool linkFails : {false, true}) {
        SCOPED_TRACE(linkFails ? "the link fails" : "linked");
        MakeVault();
        trelFaultScope faults;
        faults.Fail(trelFsCall::CreateDirectory, kWinErrorAlreadyExists, u"*trelJournal*");
        if (linkFails)
            faults.Fail(trelFsCall::Copy, kWinErrorAccessDenied, u"*new.txt"); // the link, not the copy after it
        trelTransaction tx;
        const trelString folder = tx.MakeJournalFolder();
        ASSERT_FALSE(folder.empty()) << "a second name is drawn";
        ASSERT_EQ(FS::CopyFile(V(u"src\\c2.txt"), folder + u"\\ahead", true), kWinErrorSuccess);
        auto copy = std::make_unique<trelActionCopyFile>(V(u"src\\c2.txt"), V(u"projects\\p1\\new.txt"), u"");
        copy->SetPreparedCopy(folder + u"\\ahead");
        tx.AddAction(std::move(copy));
        ASSERT_TRUE(tx.Perform(true, false));
        EXPECT_TRUE(FS::Exists(folder + u"\\journal")) << "the journal is written in the folder made ahead";
        trelFileInfo ahead, target;
        ASSERT_EQ(FS::GetInfo(folder + u"\\ahead", ahead), kWinErrorSuccess);
        ASSERT_EQ(FS::GetInfo(V(u"projects\\p1\\new.txt"), target), kWinErrorSuccess);
        EXPECT_EQ(target.fileId == ahead.fileId, !linkFails);
        ASSERT_TRUE(tx.DeleteBackups());
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
        std::string bytes;
        ASSERT_EQ(FS::ReadFile(V(u"projects\\p1\\new.txt"), bytes), kWinErrorSuccess);
        EXPECT_EQ(bytes, "C2");
    }
}

// A table written in a folder the operation made leaves its temporary file
// there when the crash comes in the middle of the write; the set's tables
// are undone with the transaction, as one operation.
TEST_F(RecoveryTest, ATransactionAndATableSetUnderOneJournalKilledAtAnyFileCallAreUndoneOrWholeTogether)
{
    CrashAtEveryCall([this] { return RunTransactionAndSet(); }, 6);
}

// A crash while a table is written in a folder the operation made leaves
// the write's temporary file there: the recovery removes it before the
// undo, which then removes the folder, and finishes in one start.
TEST_F(RecoveryTest, ACrashInTheMiddleOfATableWriteInAFolderTheOperationMadeIsUndoneInOneStart)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    const int code = trel_RunChildEndedAt(0, [this] {
        trelFaultRule rule;
        rule.call = trelFsCall::Write; // its bytes written, not yet renamed
        rule.pathPattern = u"*\\p2\\tree.trel";
        rule.endProcess = true;
        trel_FaultArm(rule);
        return RunTransactionAndSet();
    });
    ASSERT_EQ(code, kTrelFaultExitCode);
    std::vector<trelFileInfo> left;
    ASSERT_EQ(FS::ListDirectory(V(u"projects\\p2"), left), 0u);
    ASSERT_EQ(left.size(), 2u) << "the moved file and the write's temporary file";
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
}

// A journal that remains after an undo that failed is finished at the next
// start, and a committed one only loses its backups.
TEST_F(RecoveryTest, RecoveryFinishesAFailedUndoAndClearsACommittedJournal)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    {
        trelFaultRule failCopy{trelFsCall::Copy, 1, 1, u"*c2.txt", kWinErrorDiskFull};
        // old.txt's copies: its backup's link, the copy over it, then the undo's.
        trelFaultRule failUndo{trelFsCall::Copy, 3, 0, u"*old.txt", kWinErrorAccessDenied};
        trel_FaultArm(failCopy);
        trel_FaultArm(failUndo);
        trelTransaction tx;
        tx.AddAction(std::make_unique<trelActionCopyFile>(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), u""));
        tx.AddAction(std::make_unique<trelActionCopyFile>(V(u"src\\c2.txt"), V(u"projects\\p1\\new.txt"), u""));
        EXPECT_FALSE(tx.Perform(true, true));
        trel_FaultClearAll();
    }
    EXPECT_FALSE(trel_SameSnapshot(before, Snap()));
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));

    // A committed journal with a backup still there: the backup goes, the
    // vault stays as committed.
    trelTransactionJournal journal;
    ASSERT_EQ(journal.Create(trel_GetTransactionsFolder()), 0u);
    ASSERT_EQ(FS::WriteFile(journal.BackupPath(0), "stale"), kWinErrorSuccess);
    ASSERT_TRUE(journal.Write({{u"copy", V(u"projects\\p1\\old.txt"), journal.BackupPath(0), true}}));
    ASSERT_TRUE(journal.MarkCommitted());
    ASSERT_EQ(FS::WriteFile(V(u"projects\\.trel~1_2.tmp"), "t"), kWinErrorSuccess);
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 0);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
}

// The commit alone leaves the backups and the journal to a later
// DeleteBackups (a check-in deletes them after it gives up the server lock)
// or, after a crash before that, to the recovery: either way the vault ends
// as committed, with nothing of the operation left.
TEST_F(RecoveryTest, ACommitsCleanUpIsFinishedLaterByDeleteBackupsOrByTheRecovery)
{
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "by the recovery" : "by DeleteBackups");
        MakeVault();
        {
            trelTransaction tx;
            tx.AddAction(std::make_unique<trelActionCopyFile>(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), u""));
            trelFileData t1;
            t1.SetFilePath(V(u"projects\\p1\\t1.trel"));
            t1.AddRowFromArray({u"new", u"2"});
            tx.AddAction(std::make_unique<trelActionFileData>(&t1, u"", u""));
            ASSERT_TRUE(tx.Perform(true, false));
            ASSERT_TRUE(tx.Commit());
            ASSERT_TRUE(tx.Commit()); // once committed, committed
            EXPECT_FALSE(trel_NothingOfAnOperationLeft(Snap())) << "the backups and the journal wait";
            if (!crash) {
                ASSERT_TRUE(tx.DeleteBackups());
            }
        }
        if (crash) {
            EXPECT_EQ(trel_RecoverTransactions(Vault()), 0);
        }
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
        std::string bytes;
        ASSERT_EQ(FS::ReadFile(V(u"projects\\p1\\old.txt"), bytes), kWinErrorSuccess);
        EXPECT_EQ(bytes, "C1");
        ASSERT_EQ(FS::ReadFile(V(u"projects\\p1\\t1.trel"), bytes), kWinErrorSuccess);
        EXPECT_EQ(bytes, TableBytes(u"#D1\t2\r\nnew\t2\r\n"));
    }
}

// A table whose restore failed keeps its backup, and the set its journal:
// the next start puts back the table that the caller was told had not
// changed.
TEST_F(RecoveryTest, ATableWhoseRollbackFailedKeepsItsBackupForTheNextStart)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    {
        trelFaultScope faults;
        faults.Fail(trelFsCall::Replace, kWinErrorDiskFull, u"*groups.trel"); // the second table's write
        faults.Fail(trelFsCall::Stat, kWinErrorIoDevice, u"*users.trel_");    // the first one's restore
        EXPECT_FALSE(RunSet());
    }
    EXPECT_TRUE(FS::Exists(V(u"tvxrc\\users.trel_")));
    EXPECT_FALSE(trel_SameSnapshot(before, Snap())) << "the first table is still changed";
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
}

// Any two file calls of a table set's commit, rollback and clean-up fail:
// after the next start the vault is as before when the commit failed and
// as after when it succeeded, never a changed table reported as failed.
TEST_F(RecoveryTest, TwoFailedCallsInATableSetEndAsReportedAfterTheNextStart)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    ASSERT_TRUE(RunSet());
    ASSERT_EQ(trel_RecoverTransactions(Vault()), 0); // as every run below is looked at
    trelFolderSnapshot after = Snap();
    for (const trelStringView table : {u"tvxrc\\users.trel", u"tvxrc\\groups.trel"})
        after.SetFile(table, after.Entries().at(trelString(table)).bytes);
    // The calls of one commit with its clean-up.
    uint32_t calls = 0;
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, 500u);
        MakeVault();
        trelFaultScope faults;
        const int id = faults.Fail(trelFsCall::Any, kWinErrorIoDevice, {}, n);
        RunSet();
        if (faults.Fired(id) == 0)
            break;
        calls = n;
    }
    ASSERT_GT(calls, 10u);
    MakeVault();
    trelFolderSnapshot now = before;
    int failed = 0, succeeded = 0;
    for (uint32_t i = 1; i <= calls; ++i) {
        for (uint32_t j = i + 1; j <= calls + 8; ++j) { // the rollback makes further calls
            SCOPED_TRACE("calls " + std::to_string(i) + " and " + std::to_string(j));
            trel_LaySnapshot(Vault(), before, &now); // only what the last run changed
            bool ok = false;
            {
                trelFaultScope faults;
                faults.Fail(trelFsCall::Any, kWinErrorIoDevice, {}, i);
                faults.Fail(trelFsCall::Any, kWinErrorIoDevice, {}, j);
                ok = RunSet();
            }
            ASSERT_NE(trel_RecoverTransactions(Vault()), TREL_RECOVERY_INCOMPLETE);
            now = Snap();
            ASSERT_TRUE(trel_SameSnapshot(ok ? after : before, now)) << (ok ? "reported done" : "reported failed");
            ASSERT_TRUE(trel_NothingOfAnOperationLeft(now));
            ++(ok ? succeeded : failed);
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0);
}

// The transactions folder that cannot be looked at (an I/O error, not "not
// found") fails a transaction and a table set before their first change,
// instead of running them without a journal.
TEST_F(RecoveryTest, ATransactionsFolderThatCannotBeReadFailsTheOperationBeforeItsFirstChange)
{
    const struct {
        const char* name;
        std::function<bool()> work;
    } cases[] = {
        {"transaction", [this] { return RunTransaction(); }},
        {"table set", [this] { return RunSet(); }},
        {"transaction and table set", [this] { return RunTransactionAndSet(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeVault();
        const trelFolderSnapshot before = Snap();
        bool ok = true;
        {
            trelFaultScope faults;
            faults.Fail(trelFsCall::Stat, kWinErrorIoDevice, u"*\\_temp\\_transactions");
            ok = c.work();
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    }
}

// A vault without a transactions folder gets one: a crash in the middle of
// a transaction is undone at the next start all the same.
TEST_F(RecoveryTest, AMissingTransactionsFolderIsMadeAndTheTransactionJournaled)
{
    MakeVault();
    ASSERT_EQ(FS::DeleteTree(V(u"_temp")), 0u);
    trelFolderSnapshot before = Snap();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        trelFaultRule rule;
        rule.call = trelFsCall::Replace;
        rule.pathPattern = u"*t2.trel";
        rule.endProcess = true;
        trel_FaultArm(rule);
        ::_exit(RunTransaction() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kTrelFaultExitCode);
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    before.AddFolder(u"_temp");
    before.AddFolder(u"_temp\\_transactions");
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
}

// Journals that remain from two operations (the older one kept after an
// undo that failed) are undone newest first, whatever their names.
TEST_F(RecoveryTest, RemainingJournalsAreUndoneNewestFirst)
{
    MakeVault();
    const trelString table = V(u"tvxrc\\users.trel");
    ASSERT_EQ(FS::WriteFile(table, "v2"), 0u);
    const struct {
        const char16_t* name;
        const char* backup;
        int64_t written;
    } journals[] = {{u"trelJournal_1_000000", "v0", 1000000000}, {u"trelJournal_2_000000", "v1", 1000000100}};
    for (const auto& j : journals) {
        const trelString folder = V(u"_temp\\_transactions\\") + j.name;
        ASSERT_EQ(FS::CreateDirectory(folder), 0u);
        ASSERT_EQ(FS::WriteFile(folder + u"\\b0", j.backup), 0u);
        const std::string journal = "trel transaction journal 1\nstate\tpending\ntable\t1\t" + trel_Utf16ToUtf8(table) +
                                    "\t" + trel_Utf16ToUtf8(folder + u"\\b0") + "\n";
        ASSERT_EQ(FS::WriteFile(folder + u"\\journal", journal), 0u);
        ASSERT_EQ(FS::SetModifiedTime(folder + u"\\journal", j.written), 0u);
    }
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 2);
    std::string bytes;
    ASSERT_EQ(FS::ReadFile(table, bytes), 0u);
    EXPECT_EQ(bytes, "v0");
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
}

// The journal is written whole once, then grows by chunks added at its end,
// each closed by the CRC-32 of its bytes.
TEST_F(RecoveryTest, TheJournalIsWrittenWholeOnceThenGrowsByCheckedChunks)
{
    MakeVault();
    trelTransactionJournal journal;
    ASSERT_EQ(journal.Create(trel_GetTransactionsFolder()), 0u);
    const trelString path = journal.GetFolder() + u"\\journal";
    std::string bytes;
    // The first chunk names the vault's root (its check follows from it).
    const std::string first = Checked("trel transaction journal 3\n"
                                      "root\t" +
                                      trel_Utf16ToUtf8(Vault()) +
                                      "\n"
                                      "state\tpending\n"
                                      "copy\t1\tt1\tb0\n");
    ASSERT_TRUE(journal.Write({{u"copy", u"t1", u"b0", true}}));
    ASSERT_EQ(FS::ReadFile(path, bytes), 0u);
    EXPECT_EQ(bytes, first);
    ASSERT_TRUE(journal.Append({{u"table", u"t2", u"t2_", false}}));
    ASSERT_TRUE(journal.MarkCommitted());
    ASSERT_EQ(FS::ReadFile(path, bytes), 0u);
    EXPECT_EQ(bytes, first + "table\t0\tt2\tt2_\n"
                             "check\ta7ffc8fd\n"
                             "state\tcommitted\n"
                             "check\t463fa6c8\n");
    EXPECT_TRUE(journal.Remove());
}

// What the recovery makes of a journal: a chunk cut or torn at its end (a
// crash in the middle of an addition) and everything after it are
// ignored; a first chunk that is not whole is not ours; the earlier form,
// without chunks, is read as it always was.
TEST_F(RecoveryTest, TheRecoveryIgnoresACutOrTornChunkAtTheJournalsEnd)
{
    const std::string head = "trel transaction journal 2\n";
    const std::string pending = "state\tpending\n";
    const std::string older = "trel transaction journal 1\nstate\tpending\n";
    const trelString folder = V(u"_temp\\_transactions\\trelJournal_1_000000");
    // A copy over src\c1.txt whose backup holds "OLD": undone, c1 is "OLD".
    const std::string change =
        "copy\t1\t" + trel_Utf16ToUtf8(V(u"src\\c1.txt")) + "\t" + trel_Utf16ToUtf8(folder + u"\\b0") + "\n";
    std::string torn = Checked(change);
    torn[5] = '0'; // the existed flag
    const struct {
        const char* name;
        std::string journal;
        int recovered; // what the recovery answers
        const char* c1;
    } cases[] = {
        {"the change in the first chunk", Checked(head + pending + change), 1, "OLD"},
        {"the change in an added chunk", Checked(head + pending) + Checked(change), 1, "OLD"},
        {"an added chunk without its check line", Checked(head + pending) + change, 1, "C1"},
        {"an added chunk cut in its line", Checked(head + pending) + change.substr(0, 9), 1, "C1"},
        {"an added chunk cut in its check line", Checked(head + pending) + Checked(change).substr(0, change.size() + 9),
         1, "C1"},
        {"a torn added chunk", Checked(head + pending) + torn, 1, "C1"},
        {"a whole chunk after a torn one", Checked(head + pending) + torn + Checked(change), 1, "C1"},
        {"committed", Checked(head + pending + change) + Checked("state\tcommitted\n"), 0, "C1"},
        {"the commit line cut", Checked(head + pending + change) + "state\tcommitted\nche", 1, "OLD"},
        {"the commit line torn", Checked(head + pending + change) + "state\tcommitted\ncheck\t00000000\n", 1, "OLD"},
        {"the first chunk torn", head + pending + change + "check\t00000000\n", TREL_RECOVERY_INCOMPLETE, "C1"},
        {"the first chunk without its check line", head + pending + change, TREL_RECOVERY_INCOMPLETE, "C1"},
        {"the first chunk without its state", Checked(head + change), TREL_RECOVERY_INCOMPLETE, "C1"},
        {"a whole chunk with a line not ours", Checked(head + pending) + Checked("copy\t2\tx\ty\n"),
         TREL_RECOVERY_INCOMPLETE, "C1"},
        {"the earlier form", older + change, 1, "OLD"},
        {"the earlier form, committed", "trel transaction journal 1\nstate\tcommitted\n" + change, 0, "C1"},
        {"the earlier form cut", older + change.substr(0, change.size() - 1), TREL_RECOVERY_INCOMPLETE, "C1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeVault();
        ASSERT_EQ(FS::CreateDirectory(folder), 0u);
        ASSERT_EQ(FS::WriteFile(folder + u"\\b0", "OLD"), 0u);
        ASSERT_EQ(FS::WriteFile(folder + u"\\journal", c.journal), 0u);
        EXPECT_EQ(trel_RecoverTransactions(Vault()), c.recovered);
        std::string c1;
        ASSERT_EQ(FS::ReadFile(V(u"src\\c1.txt"), c1), 0u);
        EXPECT_EQ(c1, c.c1);
        EXPECT_EQ(FS::Exists(folder + u"\\journal"), c.recovered == TREL_RECOVERY_INCOMPLETE);
    }
}

// A journal whose undo cannot be finished is kept, and the recovery says
// so: the start must not serve that vault.
TEST_F(RecoveryTest, ARecoveryThatCannotUndoAJournalSaysSoAndKeepsIt)
{
    MakeVault();
    {
        trelTransactionJournal journal;
        ASSERT_EQ(journal.Create(trel_GetTransactionsFolder()), 0u);
        // A move whose source and destination both exist: never guessed at.
        ASSERT_TRUE(journal.Write({{u"move", V(u"src\\c1.txt"), V(u"src\\c2.txt"), true}}));
    }
    const trelFolderSnapshot before = Snap();
    EXPECT_EQ(trel_RecoverTransactions(Vault()), TREL_RECOVERY_INCOMPLETE);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    EXPECT_EQ(trel_RecoverTransactions(Vault()), TREL_RECOVERY_INCOMPLETE) << "the next start meets it again";
}

// A file stored again over an old one: the old one is deleted (moved to a
// backup), then the new one moved in. Killed before the delete, both files
// are where they were: the move was never made, and the recovery leaves
// both alone instead of giving up on the vault.
TEST_F(RecoveryTest, AMoveOntoAFileThatAnEarlierChangeHadYetToClearWasNeverMade)
{
    MakeVault();
    {
        trelTransactionJournal journal;
        ASSERT_EQ(journal.Create(trel_GetTransactionsFolder()), 0u);
        ASSERT_TRUE(journal.Write({{u"delete", V(u"src\\c2.txt"), journal.GetFolder() + u"\\b0", true},
                                   {u"move", V(u"src\\c1.txt"), V(u"src\\c2.txt"), true}}));
    }
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
    std::string c1, c2;
    ASSERT_EQ(FS::ReadFile(V(u"src\\c1.txt"), c1), 0u);
    ASSERT_EQ(FS::ReadFile(V(u"src\\c2.txt"), c2), 0u);
    EXPECT_EQ(c1, "C1");
    EXPECT_EQ(c2, "C2");
}

// A vault copied (or restored) to another folder while an operation's
// journal was pending: the recovery of the copy undoes the operation in
// the copy, and the original vault, which the journal was written in, stays
// byte for byte as it is.
TEST_F(RecoveryTest, TheRecoveryOfACopiedVaultUndoesTheCopyAndLeavesTheOriginalAsItIs)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    const int code = trel_RunChildEndedAt(0, [this] {
        trelFaultRule rule;
        rule.call = trelFsCall::Replace; // the set's second table
        rule.pathPattern = u"*\\attributes.trel";
        rule.endProcess = true;
        trel_FaultArm(rule);
        return RunTransactionAndSet();
    });
    ASSERT_EQ(code, kTrelFaultExitCode);
    const trelFolderSnapshot original = Snap();
    ASSERT_FALSE(trel_SameSnapshot(before, original));
    const trelString copy = m_tmp.Sub(u"copy\\");
    trel_LaySnapshot(copy, original);
    EXPECT_EQ(trel_RecoverTransactions(copy), 1);
    EXPECT_TRUE(trel_SameSnapshot(original, Snap())) << "the original is untouched";
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(copy))) << "the copy is as before the operation";
}

// The paths a journal names are taken inside the vault it is recovered in.
// A journal of an earlier server names absolute paths: those below the
// vault it was written in (found from its own backups' folder, else taken
// to be the vault it lies in) are taken relative to that vault. A path
// outside the vault is used as written only while the vault is where the
// journal was written (an archive directory of its own). Any other path is
// refused: the journal is kept, nothing is changed anywhere, the start does
// not serve the vault, and the log names the journal.
TEST_F(RecoveryTest, AJournalsPathsAreTakenInsideTheVaultItIsRecoveredIn)
{
    const trelString copy = m_tmp.Sub(u"copy\\");
    const trelString archived = m_tmp.Sub(u"archive\\a.txt");
    const trelString folderName = u"trelJournal_1_000000";
    const trelString ownFolder = u"_temp\\_transactions\\" + folderName;
    auto utf8 = [](trelStringView s) { return trel_Utf16ToUtf8(s); };
    // A copy onto target whose old file its backup holds ("OLD").
    auto change = [&](trelStringView target, trelStringView backup) {
        return "copy\t1\t" + utf8(target) + "\t" + utf8(backup) + "\n";
    };
    const std::string v1 = "trel transaction journal 1\nstate\tpending\n";
    const std::string v2 = "trel transaction journal 2\nstate\tpending\n";
    auto v3 = [&](trelStringView root) {
        return "trel transaction journal 3\nroot\t" + utf8(root) + "\nstate\tpending\n";
    };
    const trelString original = Vault();
    const struct {
        const char* name;
        bool inCopy; // the journal lies in the copy, else in the original
        std::string journal;
        trelString backup; // relative to the vault the journal lies in
        trelString undone; // the file the undo puts back, relative to it (or absolute)
        bool recovered;    // else refused
    } cases[] = {
        {"an earlier journal, in a copy", true,
         Checked(v2 + change(original + u"src\\c1.txt", original + ownFolder + u"\\b0")), ownFolder + u"\\b0",
         u"src\\c1.txt", true},
        {"the earliest form, in a copy", true, v1 + change(original + u"src\\c1.txt", original + ownFolder + u"\\b0"),
         ownFolder + u"\\b0", u"src\\c1.txt", true},
        {"an earlier journal naming nothing in its own folder, in its vault", false,
         Checked(v2 + change(original + u"src\\c1.txt", original + u"src\\c1.txt_")), u"src\\c1.txt_", u"src\\c1.txt",
         true},
        {"an earlier journal naming nothing in its own folder, in a copy", true,
         Checked(v2 + change(original + u"src\\c1.txt", original + u"src\\c1.txt_")), u"src\\c1.txt_", u"", false},
        {"an earlier journal naming a path outside its vault, in a copy", true,
         Checked(v2 + change(archived, original + ownFolder + u"\\b0")), ownFolder + u"\\b0", u"", false},
        {"relative paths, in a copy", true, Checked(v3(original) + change(u"src\\c1.txt", ownFolder + u"\\b0")),
         ownFolder + u"\\b0", u"src\\c1.txt", true},
        {"a path outside the vault, in the vault it was written in", false,
         Checked(v3(original) + change(archived, ownFolder + u"\\b0")), ownFolder + u"\\b0", archived, true},
        {"a path outside the vault, in a copy", true, Checked(v3(original) + change(archived, ownFolder + u"\\b0")),
         ownFolder + u"\\b0", u"", false},
        {"a relative path that climbs out of the vault", false,
         Checked(v3(original) + change(u"src\\..\\..\\archive\\a.txt", ownFolder + u"\\b0")), ownFolder + u"\\b0", u"",
         false},
        {"an earlier journal's path that climbs out of its vault", false,
         Checked(v2 + change(original + u"src\\..\\..\\archive\\a.txt", original + ownFolder + u"\\b0")),
         ownFolder + u"\\b0", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeVault();
        ASSERT_TRUE(trel_DoneOrMissing(FS::DeleteTree(m_tmp.Sub(u"copy"))));
        trel_LaySnapshot(copy, Snap());
        trel_MakeTree(m_tmp.Sub(u"archive\\"), {{u"a.txt", "A"}});
        const trelString vault = c.inCopy ? copy : original;
        const trelString journalFolder = vault + ownFolder;
        ASSERT_EQ(FS::CreateDirectory(journalFolder), 0u);
        ASSERT_EQ(FS::WriteFile(vault + c.backup, "OLD"), 0u);
        ASSERT_EQ(FS::WriteFile(journalFolder + u"\\journal", c.journal), 0u);
        const trelFolderSnapshot originalBefore = Snap();
        const trelFolderSnapshot copyBefore = trelFolderSnapshot::Take(copy);
        trelServerLogScope log;
        const int recovered = trel_RecoverTransactions(vault);
        std::string archive;
        ASSERT_EQ(FS::ReadFile(archived, archive), 0u);
        const trelFolderSnapshot other = trelFolderSnapshot::Take(c.inCopy ? original : copy);
        EXPECT_TRUE(trel_SameSnapshot(c.inCopy ? originalBefore : copyBefore, other)) << "the other vault is untouched";
        if (c.recovered) {
            EXPECT_EQ(recovered, 1);
            const trelString undone = c.undone.front() == u'\\' ? c.undone : vault + c.undone;
            std::string bytes;
            ASSERT_EQ(FS::ReadFile(undone, bytes), 0u);
            EXPECT_EQ(bytes, "OLD");
            EXPECT_EQ(archive, undone == archived ? "OLD" : "A");
            EXPECT_TRUE(trel_NothingOfAnOperationLeft(trelFolderSnapshot::Take(vault)));
        } else {
            EXPECT_EQ(recovered, TREL_RECOVERY_INCOMPLETE);
            EXPECT_EQ(archive, "A");
            EXPECT_TRUE(trel_SameSnapshot(c.inCopy ? copyBefore : originalBefore, trelFolderSnapshot::Take(vault)))
                << "the journal is kept and nothing is changed";
            EXPECT_TRUE(log.Contains(utf8(journalFolder + u"\\journal"))) << log.Text();
        }
    }
}

// A rename makes the folder of its new name durable before the folder of
// its old one: a power cut between the two syncs (a file system without a
// journal of its own) leaves the file under both names. A start meets that
// state for a move or a delete that its recovery undoes (the operation's
// change, or an undo cut short the same way): the rename was made, so the
// name it made goes, the file is under its old name only, and the vault is
// served. A file stored again over an old one meets it at either rename.
TEST_F(RecoveryTest, ARenameWhoseOldNameAPowerCutKeptIsUndoneByRemovingItsNewName)
{
    const struct {
        const char* name;
        // The changes, given the journal's folder.
        std::function<std::vector<trelJournalEntry>(const trelString&)> changes;
        // Leaves the vault as the power cut did.
        std::function<void(const trelString&)> cut;
    } cases[] = {
        {"a staged file moved in",
         [this](const trelString&) {
             return std::vector<trelJournalEntry>{{u"move", V(u"src\\c1.txt"), V(u"projects\\p1\\c1.txt"), true}};
         },
         [this](const trelString&) {
             ASSERT_EQ(FS::CreateHardLink(V(u"src\\c1.txt"), V(u"projects\\p1\\c1.txt")), 0u);
         }},
        {"a file moved aside to its backup",
         [this](const trelString& folder) {
             return std::vector<trelJournalEntry>{{u"delete", V(u"projects\\p1\\del.txt"), folder + u"\\b0", true}};
         },
         [this](const trelString& folder) {
             ASSERT_EQ(FS::CreateHardLink(V(u"projects\\p1\\del.txt"), folder + u"\\b0"), 0u);
         }},
        {"a file stored again, cut at the rename of the new file",
         [this](const trelString& folder) {
             return std::vector<trelJournalEntry>{{u"delete", V(u"projects\\p1\\old.txt"), folder + u"\\b0", true},
                                                  {u"move", V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), true}};
         },
         [this](const trelString& folder) {
             ASSERT_EQ(FS::Move(V(u"projects\\p1\\old.txt"), folder + u"\\b0"), 0u);
             ASSERT_EQ(FS::CreateHardLink(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt")), 0u);
         }},
        {"a file stored again, cut at the rename of the old file",
         [this](const trelString& folder) {
             return std::vector<trelJournalEntry>{{u"delete", V(u"projects\\p1\\old.txt"), folder + u"\\b0", true},
                                                  {u"move", V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), true}};
         },
         [this](const trelString& folder) {
             ASSERT_EQ(FS::CreateHardLink(V(u"projects\\p1\\old.txt"), folder + u"\\b0"), 0u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeVault();
        const trelFolderSnapshot before = Snap();
        {
            trelTransactionJournal journal;
            ASSERT_EQ(journal.Create(trel_GetTransactionsFolder()), 0u);
            ASSERT_TRUE(journal.Write(c.changes(journal.GetFolder())));
            c.cut(journal.GetFolder());
        }
        ASSERT_FALSE(trel_SameSnapshot(before, Snap()));
        EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
        EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
    }
}

// An operation writes one table twice, in one transaction or in two parts
// under one journal, and the undo of the later write fails: the earlier
// write is not undone before it (that would leave the later backup to be
// put back over the older one), so the next start undoes both, newest
// first, and the table is as before.
TEST_F(RecoveryTest, AnUndoThatFailsLeavesTheOlderWritesOfTheSamePathToTheRecoveryNewestFirst)
{
    for (const bool twoParts : {false, true}) {
        SCOPED_TRACE(twoParts ? "two parts" : "one transaction");
        MakeVault();
        const trelFolderSnapshot before = Snap();
        {
            trelFileData middle, last;
            middle.SetFilePath(V(u"projects\\p1\\t1.trel"));
            middle.AddRowFromArray({u"middle", u"2"});
            last.SetFilePath(V(u"projects\\p1\\t1.trel"));
            last.AddRowFromArray({u"last", u"3"});
            trelTransaction first, second;
            second.JoinJournal(first);
            first.AddAction(std::make_unique<trelActionFileData>(&middle, u"", u""));
            (twoParts ? second : first).AddAction(std::make_unique<trelActionFileData>(&last, u"", u""));
            ASSERT_TRUE(first.Perform(true, false));
            ASSERT_TRUE(second.Perform(true, false));
            trelFaultScope faults;
            faults.FailAlways(trelFsCall::Copy, kWinErrorAccessDenied, u"*\\b1"); // the later write's restore
            const bool secondUndone = second.Undo(-2);                            // the later part first
            const bool firstUndone = first.Undo(-2);
            EXPECT_FALSE(secondUndone && firstUndone);
        }
        EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
        EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
    }
}

// A change the operation undid itself before a later undo failed is not
// undone again by the recovery: a file made anew at its path meanwhile
// stays.
TEST_F(RecoveryTest, AChangeTheOperationUndidItselfIsNotUndoneAgainByTheRecovery)
{
    MakeVault();
    {
        trelFileData rewritten, made;
        rewritten.SetFilePath(V(u"projects\\p1\\t1.trel"));
        rewritten.AddRowFromArray({u"new", u"2"});
        made.SetFilePath(V(u"projects\\p1\\t2.trel"));
        made.AddRowFromArray({u"fresh", u"3"});
        trelTransaction tx;
        tx.AddAction(std::make_unique<trelActionFileData>(&rewritten, u"", u""));
        tx.AddAction(std::make_unique<trelActionFileData>(&made, u"", u""));
        ASSERT_TRUE(tx.Perform(true, false));
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Copy, kWinErrorAccessDenied, u"*\\b0"); // the first table's restore
        EXPECT_FALSE(tx.Undo(-2));
        EXPECT_FALSE(FS::Exists(V(u"projects\\p1\\t2.trel"))) << "the new table was undone";
    }
    // Another operation makes the table again before the next start.
    ASSERT_EQ(FS::WriteFile(V(u"projects\\p1\\t2.trel"), "later"), 0u);
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    std::string bytes;
    ASSERT_EQ(FS::ReadFile(V(u"projects\\p1\\t2.trel"), bytes), 0u);
    EXPECT_EQ(bytes, "later");
    ASSERT_EQ(FS::ReadFile(V(u"projects\\p1\\t1.trel"), bytes), 0u);
    EXPECT_EQ(bytes, TableBytes(u"#D1\t2\r\nold\t1\r\n"));
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
}

namespace {

// The file calls of a run in order, as the fault hook sees them.
struct CallLog {
    struct Call {
        trelFsCall kind;
        trelString path;
        trelString other;
    };
    std::vector<Call> calls;

    static void Record(trelFsCall kind, trelStringView path, trelStringView other, void* self)
    {
        static_cast<CallLog*>(self)->calls.push_back({kind, trelString(path), trelString(other)});
    }
    // Runs run with this log watching the file calls; the watch ends with
    // it, however it ends.
    template <typename Run>
    bool Watch(Run&& run)
    {
        struct Unwatch {
            ~Unwatch() { trel_FaultSetObserver(nullptr, nullptr); }
        } unwatch;
        trel_FaultSetObserver(&CallLog::Record, this);
        return run();
    }
    // The first call at or after from of the kind whose path ends with tail
    // (compared without case); calls.size() when there is none.
    size_t Find(trelFsCall kind, trelStringView tail, size_t from = 0) const
    {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].kind == kind && EndsWith(calls[i].path, tail))
                return i;
        return calls.size();
    }
    size_t FindLast(trelFsCall kind, trelStringView tail) const
    {
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i].kind == kind && EndsWith(calls[i].path, tail))
                return i;
        return calls.size();
    }
    static bool EndsWith(trelStringView path, trelStringView tail)
    {
        return path.size() >= tail.size() && trel_WildcardMatchNoCase(tail, path.substr(path.size() - tail.size()));
    }
};

class SyncOrderTest : public RecoveryTest {
protected:
    // Two tables in two folders, both there before: each gets a backup.
    bool RunTwoTables()
    {
        trelTransaction tx;
        trelFileData t1, users;
        t1.SetFilePath(V(u"projects\\p1\\t1.trel"));
        t1.AddRowFromArray({u"new", u"2"});
        users.SetFilePath(V(u"tvxrc\\users.trel"));
        users.AddRowFromArray({u"bob", u"y"});
        tx.AddAction(std::make_unique<trelActionFileData>(&t1, u"", u""));
        tx.AddAction(std::make_unique<trelActionFileData>(&users, u"", u""));
        return tx.Perform(true, true);
    }
    // Two parts of one operation, each writing one row to one table: the
    // second joins the first's journal, and the backups stay until both
    // succeeded.
    bool RunTwoParts(trelStringView firstTable, const trelStringArray& firstRow, trelStringView secondTable,
                     const trelStringArray& secondRow)
    {
        trelFileData a, b;
        a.SetFilePath(V(firstTable));
        a.AddRowFromArray(firstRow);
        b.SetFilePath(V(secondTable));
        b.AddRowFromArray(secondRow);
        trelTransaction first, second;
        second.JoinJournal(first);
        first.AddAction(std::make_unique<trelActionFileData>(&a, u"", u""));
        second.AddAction(std::make_unique<trelActionFileData>(&b, u"", u""));
        const bool ok = first.Perform(true, false) && second.Perform(true, false);
        if (ok) {
            EXPECT_TRUE(first.DeleteBackups());
            EXPECT_TRUE(second.DeleteBackups());
        }
        return ok;
    }
};

} // namespace

// The order a power cut would expose: the journal (its bytes, then its
// name with the folders made for it, in one barrier: a sync of the file
// system, seen by the hook as the journal folder's) is on the disk before
// the first table is replaced; each table's backup (a link in the
// journal's folder) is durable with it, before the table's rename; both
// tables (bytes and folders, in one more barrier, after the last rename)
// are durable before the commit mark, a line added to the journal and the
// file synced; the clean-up after the mark syncs nothing. Four syncs in all.
TEST_F(SyncOrderTest, AJournaledTwoTableTransactionSyncsInTheOrderThatKeepsItRecoverable)
{
    MakeVault();
    CallLog log;
    const bool ok = log.Watch([&] { return RunTwoTables(); });
    ASSERT_TRUE(ok);
    ASSERT_TRUE(trel_NothingOfAnOperationLeft(Snap()));

    const size_t end = log.calls.size();
    const size_t journalWrite = log.Find(trelFsCall::Replace, u"\\journal");
    ASSERT_LT(journalWrite, end);
    const trelString journalFolder = ParentOfPath(log.calls[journalWrite].path);
    const size_t journalFileSynced = log.Find(trelFsCall::Sync, u"\\journal", journalWrite);
    const size_t journalFolderSynced = log.Find(trelFsCall::Sync, journalFolder, journalFileSynced);
    ASSERT_LT(journalFolderSynced, end);
    // The transactions folder holding the journal's folder has no sync of
    // its own: the barrier after the journal's write stands for it.
    EXPECT_EQ(log.Find(trelFsCall::Sync, u"\\_temp\\_transactions"), end);
    EXPECT_EQ(log.Find(trelFsCall::Sync, u"", journalFileSynced + 1), journalFolderSynced);

    // The commit mark: a line added to the journal in place.
    const size_t commitMark = log.FindLast(trelFsCall::Write, u"\\journal");
    ASSERT_LT(commitMark, end);
    ASSERT_GT(commitMark, journalWrite) << "the journal is written again, committed";
    EXPECT_EQ(log.FindLast(trelFsCall::Replace, u"\\journal"), journalWrite) << "the journal is replaced once";

    for (const trelStringView table : {u"\\projects\\p1\\t1.trel", u"\\tvxrc\\users.trel"}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(table));
        const size_t replaced = log.Find(trelFsCall::Replace, table);
        ASSERT_LT(replaced, end);
        EXPECT_LT(journalFolderSynced, replaced) << "the journal is durable before the table changes";
        // The backup: a link (a copy to the hook) made into the journal's folder.
        const size_t backedUp = log.Find(trelFsCall::Copy, table);
        ASSERT_LT(backedUp, replaced);
        EXPECT_EQ(ParentOfPath(log.calls[backedUp].other), journalFolder);
        const size_t backupSynced = log.Find(trelFsCall::Sync, journalFolder, backedUp);
        EXPECT_LT(backupSynced, replaced) << "the backup's folder is synced before the rename it protects";
        // The table's bytes and its folder wait for the barrier before the mark.
        EXPECT_EQ(log.Find(trelFsCall::Sync, table), end);
        EXPECT_EQ(log.Find(trelFsCall::Sync, ParentOfPath(trelString(table))), end);
    }
    const size_t lastReplaced = log.Find(trelFsCall::Replace, u"\\tvxrc\\users.trel");
    const size_t tablesSynced = log.Find(trelFsCall::Sync, journalFolder, lastReplaced);
    EXPECT_LT(tablesSynced, commitMark) << "the tables are durable before the commit mark";
    // The mark itself, the journal file synced (its name is durable since
    // the first write), then nothing synced.
    const size_t markSynced = log.Find(trelFsCall::Sync, u"\\journal", commitMark);
    ASSERT_LT(markSynced, end);
    EXPECT_EQ(log.Find(trelFsCall::Sync, u"", markSynced + 1), end) << "the clean-up syncs nothing";
    size_t syncs = 0;
    for (const auto& call : log.calls)
        syncs += call.kind == trelFsCall::Sync ? 1 : 0;
    EXPECT_EQ(syncs, 4u);
}

// A later part of an operation adds its lines to the journal in place,
// which syncs the journal file and not its folder: the backup that the
// part links into the journal's folder is synced on its own, and both are
// durable before its table changes.
TEST_F(SyncOrderTest, ALaterPartsLinkedBackupIsDurableBeforeItsTableChanges)
{
    MakeVault();
    CallLog log;
    const bool ok = log.Watch([&] {
        return RunTwoParts(u"projects\\p1\\t1.trel", {u"new", u"2"}, u"tvxrc\\users.trel", {u"bob", u"y"});
    });
    ASSERT_TRUE(ok);
    ASSERT_TRUE(trel_NothingOfAnOperationLeft(Snap()));

    const size_t end = log.calls.size();
    const size_t replaced = log.Find(trelFsCall::Replace, u"\\tvxrc\\users.trel");
    const size_t linked = log.Find(trelFsCall::Copy, u"\\tvxrc\\users.trel");
    ASSERT_LT(replaced, end);
    ASSERT_LT(linked, replaced);
    const trelString journalFolder = ParentOfPath(log.calls[linked].other);
    EXPECT_LT(log.Find(trelFsCall::Sync, journalFolder, linked), replaced) << "the link is durable";
    const size_t added = log.Find(trelFsCall::Write, u"\\journal", linked);
    EXPECT_LT(log.Find(trelFsCall::Sync, u"\\journal", added), replaced) << "the part's lines are durable";
}

// A later part rewrites a table that an earlier part of the operation
// wrote: its backup, a link, is not synced on its own. Should a power cut
// lose it, the recovery puts the table back from the earlier part's
// backup all the same.
TEST_F(SyncOrderTest, ALaterPartsRewriteOfATableTheOperationWroteNeedsNoDurableBackupOfItsOwn)
{
    auto run = [this] {
        return RunTwoParts(u"projects\\p1\\t1.trel", {u"middle", u"2"}, u"projects\\p1\\t1.trel", {u"last", u"3"});
    };
    MakeVault();
    const trelFolderSnapshot before = Snap();
    CallLog log;
    const bool ok = log.Watch(run);
    ASSERT_TRUE(ok);
    const size_t firstLink = log.Find(trelFsCall::Copy, u"\\t1.trel");
    ASSERT_LT(firstLink, log.calls.size());
    const size_t laterLink = log.Find(trelFsCall::Copy, u"\\t1.trel", firstLink + 1);
    const size_t added = log.Find(trelFsCall::Write, u"\\journal", laterLink);
    ASSERT_LT(added, log.calls.size());
    const size_t laterReplaced = log.Find(trelFsCall::Replace, u"\\t1.trel", laterLink);
    ASSERT_LT(laterReplaced, log.calls.size());
    EXPECT_GT(log.Find(trelFsCall::Sync, ParentOfPath(log.calls[laterLink].other), laterLink), laterReplaced)
        << "the later link is not synced on its own";

    // Ended before the commit mark, with the later link lost.
    MakeVault();
    const int code = trel_RunChildEndedAt(0, [&] {
        trelFaultRule rule;
        rule.call = trelFsCall::Write;
        rule.pathPattern = u"*\\journal";
        rule.nth = 2; // the later part's lines, then the commit mark
        rule.endProcess = true;
        trel_FaultArm(rule);
        return run();
    });
    ASSERT_EQ(code, kTrelFaultExitCode);
    std::vector<trelFileInfo> journals;
    ASSERT_EQ(FS::ListDirectory(V(u"_temp\\_transactions"), journals), 0u);
    ASSERT_EQ(journals.size(), 1u);
    ASSERT_EQ(FS::DeleteFile(V(u"_temp\\_transactions\\") + journals[0].name + u"\\b1"), 0u);
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
}

// A copy over a file that is there: the old file's backup is a link made
// before the journal is written, durable with the journal's folder, before
// the old file's name goes.
TEST_F(SyncOrderTest, ACopysLinkedBackupIsDurableWithTheJournalBeforeTheOldFileGoes)
{
    MakeVault();
    CallLog log;
    const bool ok = log.Watch([&] {
        trelTransaction tx;
        tx.AddAction(std::make_unique<trelActionCopyFile>(V(u"src\\c1.txt"), V(u"projects\\p1\\old.txt"), u""));
        return tx.Perform(true, true);
    });
    ASSERT_TRUE(ok);
    ASSERT_TRUE(trel_NothingOfAnOperationLeft(Snap()));

    const size_t end = log.calls.size();
    const size_t linked = log.Find(trelFsCall::Copy, u"\\projects\\p1\\old.txt");
    const size_t journalWrite = log.Find(trelFsCall::Replace, u"\\journal");
    const size_t gone = log.Find(trelFsCall::DeleteFile, u"\\projects\\p1\\old.txt");
    ASSERT_LT(gone, end);
    ASSERT_LT(linked, journalWrite);
    const trelString journalFolder = ParentOfPath(log.calls[journalWrite].path);
    EXPECT_EQ(ParentOfPath(log.calls[linked].other), journalFolder);
    EXPECT_LT(log.Find(trelFsCall::Sync, journalFolder, journalWrite), gone);
}

// Ended after both tables are replaced but before their deferred syncs
// (the barrier after the journal's, seen as a sync of the journal's
// folder): what the process left (a power cut would leave less: only what
// the order above made durable, maybe a table's name without its bytes)
// is the pending journal, its linked backups and the new tables; the
// recovery puts the old tables back.
TEST_F(SyncOrderTest, AnOperationEndedBeforeItsDeferredFolderSyncsIsUndoneFromItsLinkedBackups)
{
    MakeVault();
    const trelFolderSnapshot before = Snap();
    const int code = trel_RunChildEndedAt(0, [this] {
        trelFaultRule rule;
        rule.call = trelFsCall::Sync;
        rule.nth = 2;                                                 // the journal's barrier, then the tables'
        rule.pathPattern = u"*\\_transactions\\trelJournal_*_??????"; // the folder, not its journal
        rule.endProcess = true;
        trel_FaultArm(rule);
        return RunTwoTables();
    });
    ASSERT_EQ(code, kTrelFaultExitCode);
    std::string bytes;
    ASSERT_EQ(FS::ReadFile(V(u"tvxrc\\users.trel"), bytes), 0u);
    ASSERT_NE(bytes, TableBytes(u"#D1\t2\r\nann\tx\r\n")) << "both tables were replaced";
    EXPECT_EQ(trel_RecoverTransactions(Vault()), 1);
    EXPECT_TRUE(trel_SameSnapshot(before, Snap()));
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
}

// An operation that ends leaves its emptied folder idle, and the next one
// writes its journal there: that folder and the transactions folder are
// durable already, so its first barrier is the sync of that folder (still
// before the first table changes), and no folder is made or removed.
TEST_F(SyncOrderTest, AnOperationInAFolderLeftIdleWritesItsJournalThereInTheSameOrder)
{
    MakeVault();
    ASSERT_TRUE(RunTwoTables());
    std::vector<trelFileInfo> idle;
    ASSERT_EQ(FS::ListDirectory(V(u"_temp\\_transactions"), idle), 0u);
    ASSERT_EQ(idle.size(), 1u);
    ASSERT_TRUE(idle[0].isDirectory);
    const trelString folder = V(u"_temp\\_transactions\\") + idle[0].name;
    std::vector<trelFileInfo> inside;
    ASSERT_EQ(FS::ListDirectory(folder, inside), 0u);
    EXPECT_TRUE(inside.empty());

    CallLog log;
    ASSERT_TRUE(log.Watch([&] { return RunTwoTables(); }));
    const size_t end = log.calls.size();
    const size_t journalWrite = log.Find(trelFsCall::Replace, u"\\journal");
    ASSERT_LT(journalWrite, end);
    EXPECT_EQ(ParentOfPath(log.calls[journalWrite].path), folder);
    EXPECT_EQ(log.Find(trelFsCall::CreateDirectory, u""), end);
    EXPECT_EQ(log.Find(trelFsCall::RemoveDirectory, u""), end);
    const size_t journalFileSynced = log.Find(trelFsCall::Sync, u"\\journal", journalWrite);
    const size_t folderSynced = log.Find(trelFsCall::Sync, folder, journalFileSynced);
    for (const trelStringView table : {u"\\projects\\p1\\t1.trel", u"\\tvxrc\\users.trel"}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(table));
        const size_t linked = log.Find(trelFsCall::Copy, table);
        ASSERT_LT(linked, journalWrite);
        EXPECT_EQ(ParentOfPath(log.calls[linked].other), folder);
        EXPECT_LT(folderSynced, log.Find(trelFsCall::Replace, table))
            << "the journal and the backup are durable before the table changes";
    }
    size_t syncs = 0;
    for (const auto& call : log.calls)
        syncs += call.kind == trelFsCall::Sync ? 1 : 0;
    EXPECT_EQ(syncs, 4u);
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
    EXPECT_TRUE(FS::IsDirectory(folder)) << "left idle again";
}

// A committed table set deletes each backup beside its tables once,
// whether the set deletes its tables at the commit or later: the table
// deletes it, and the journal does not look for it again. A table that was
// not there before has no backup to delete at the end, and a backup left
// from before beside it (or beside a table that was there) is gone too.
TEST_F(RecoveryTest, ACommittedTableSetDeletesEachBackupBesideItsTablesOnce)
{
    struct Case {
        const char* name;
        bool deleteAtCommit;
        bool staleBackups;
    };
    for (const Case& c : {Case{"tables deleted later", false, false}, Case{"tables deleted at the commit", true, false},
                          Case{"stale backups beside both", false, true}}) {
        SCOPED_TRACE(c.name);
        MakeVault();
        if (c.staleBackups) {
            ASSERT_EQ(FS::WriteFile(V(u"tvxrc\\users.trel_"), "stale"), 0u);
            ASSERT_EQ(FS::WriteFile(V(u"tvxrc\\groups.trel_"), "stale"), 0u);
        }
        CallLog log;
        ASSERT_TRUE(log.Watch([&] { return RunSet(c.deleteAtCommit); }));
        std::map<trelString, int> deletions;
        for (const auto& call : log.calls)
            if (call.kind == trelFsCall::DeleteFile && !call.path.empty() && call.path.back() == u'_')
                ++deletions[call.path];
        // users.trel was there: its backup is a link, deleted after the
        // commit (the stale one first, where there was one). groups.trel
        // was not: only a backup from before is looked for, once.
        EXPECT_EQ(deletions[V(u"tvxrc\\users.trel_")], c.staleBackups ? 2 : 1);
        EXPECT_EQ(deletions[V(u"tvxrc\\groups.trel_")], 1);
        EXPECT_EQ(deletions.size(), 2u);
        EXPECT_FALSE(FS::Exists(V(u"tvxrc\\users.trel_")));
        EXPECT_FALSE(FS::Exists(V(u"tvxrc\\groups.trel_")));
        EXPECT_TRUE(FS::Exists(V(u"tvxrc\\groups.trel")));
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
    }
}

// The recovery finds nothing to undo in an idle folder, nor in one that
// the next operation was cut short in before its journal's barrier (a
// power cut can bring back the former operation's journal, committed,
// beside the new operation's links and its journal's temporary file): it
// removes the folder and leaves the vault as it is.
TEST_F(RecoveryTest, TheRecoveryRemovesAnIdleFolderWhateverTheNextOperationLeftBeforeItsBarrier)
{
    auto writeTable = [this](const char16_t* row) {
        trelTransaction tx;
        trelFileData t1;
        t1.SetFilePath(V(u"projects\\p1\\t1.trel"));
        t1.AddRowFromArray({row, u"2"});
        tx.AddAction(std::make_unique<trelActionFileData>(&t1, u"", u""));
        return tx.Perform(true, true);
    };
    for (const bool leftovers : {false, true}) {
        SCOPED_TRACE(leftovers ? "the former journal and the new links" : "empty");
        MakeVault();
        ASSERT_TRUE(writeTable(u"first"));
        std::vector<trelFileInfo> idle;
        ASSERT_EQ(FS::ListDirectory(V(u"_temp\\_transactions"), idle), 0u);
        ASSERT_EQ(idle.size(), 1u);
        const trelString folder = V(u"_temp\\_transactions\\") + idle[0].name;
        const trelString table = V(u"projects\\p1\\t1.trel");
        if (leftovers) {
            ASSERT_EQ(
                FS::WriteFile(folder + u"\\journal",
                              Checked("trel transaction journal 2\nstate\tcommitted\ntable\t1\t" +
                                      trel_Utf16ToUtf8(table) + "\t" + trel_Utf16ToUtf8(folder + u"\\b0") + "\n")),
                0u);
            ASSERT_EQ(FS::CreateHardLink(table, folder + u"\\b0"), 0u);
            ASSERT_EQ(FS::WriteFile(folder + u"\\.trel~1_1.tmp", "trel transaction journal 2\n"), 0u);
        }
        const trelFolderSnapshot before = Snap();
        EXPECT_EQ(trel_RecoverTransactions(Vault()), 0);
        EXPECT_FALSE(FS::Exists(folder));
        trelFolderSnapshot expected = before;
        expected.RemoveBelow(u"_temp\\_transactions");
        EXPECT_TRUE(trel_SameSnapshot(expected, Snap()));
        // The next operation makes a folder of its own.
        ASSERT_TRUE(writeTable(u"second"));
        std::string bytes;
        ASSERT_EQ(FS::ReadFile(table, bytes), 0u);
        EXPECT_EQ(bytes, TableBytes(u"#D1\t2\r\nsecond\t2\r\n"));
    }
}

// An operation in a folder that an earlier one left idle, cut short at
// every file call, ends as before or as after as in a folder of its own.
TEST_F(RecoveryTest, ATransactionInAFolderLeftIdleKilledAtAnyFileCallIsUndoneOrWhole)
{
    MakeVault();
    const trelString scratch = m_tmp.Sub(u"scratch.trel");
    trelCrashTest test;
    test.vault = Vault();
    // A transaction on a table outside the vault leaves its folder idle.
    test.reset = [scratch] {
        trelFileData table;
        table.SetFilePath(scratch);
        table.AddRowFromArray({u"x"});
        trelTransaction tx;
        tx.AddAction(std::make_unique<trelActionFileData>(&table, u"", u""));
        ASSERT_TRUE(tx.Perform(true, true));
    };
    test.work = [this] { return RunTransaction(); };
    test.start = [this] { return Recover(); };
    test.childEvery = 5;
    test.endStartEvery = 7;
    test.startChildEvery = 3;
    test.childAtEverySync = true;
    const trelCrashTestCounts counts = trel_RunCrashTest(test);
    EXPECT_GT(counts.asBefore, 5u);
    EXPECT_GT(counts.asAfter, 0u);
    EXPECT_GT(counts.children, 2u);
    EXPECT_GT(counts.syncChildren, 2u);
}

// Operations on several threads at once: each writes its journal in a
// folder no other operation uses while it lasts (taken idle or made), so
// that between a journal's first write and its removal no other thread
// touches a journal in that folder; and a folder is made only when none
// is idle, so there are never more folders than threads.
TEST_F(RecoveryTest, ConcurrentOperationsNeverShareAFolder)
{
    MakeVault();
    struct Watch {
        std::mutex mutex;
        std::map<trelString, std::thread::id> holder; // the folder's journal, by the thread that wrote it
        std::set<trelString> folders;
        int clashes = 0;
        static void Seen(trelFsCall call, trelStringView path, trelStringView, void* self)
        {
            constexpr trelStringView kJournal = u"\\journal";
            if (path.size() <= kJournal.size() || path.substr(path.size() - kJournal.size()) != kJournal)
                return;
            if (call != trelFsCall::Replace && call != trelFsCall::Write && call != trelFsCall::DeleteFile)
                return;
            auto& w = *static_cast<Watch*>(self);
            const trelString folder = ParentOfPath(path);
            std::lock_guard<std::mutex> lock(w.mutex);
            w.folders.insert(folder);
            const auto it = w.holder.find(folder);
            if (it != w.holder.end() && it->second != std::this_thread::get_id())
                ++w.clashes;
            if (call == trelFsCall::DeleteFile)
                w.holder.erase(folder);
            else if (it == w.holder.end())
                w.holder.emplace(folder, std::this_thread::get_id());
        }
    } watch;
    constexpr int kThreads = 4, kRounds = 15;
    std::vector<int> done(kThreads, 0);
    {
        struct Unwatch {
            ~Unwatch() { trel_FaultSetObserver(nullptr, nullptr); }
        } unwatch;
        trel_FaultSetObserver(&Watch::Seen, &watch);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([this, t, &done] {
                for (int round = 0; round < kRounds; ++round) {
                    trelFileData table;
                    table.SetFilePath(V(u"projects\\p1\\thread") + trel_Utf8ToUtf16(std::to_string(t)) + u".trel");
                    table.AddRowFromArray({trel_Utf8ToUtf16(std::to_string(round))});
                    trelTransaction tx;
                    tx.AddAction(std::make_unique<trelActionFileData>(&table, u"", u""));
                    done[static_cast<size_t>(t)] += tx.Perform(true, true) ? 1 : 0;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(done[static_cast<size_t>(t)], kRounds) << "thread " << t;
        std::string bytes;
        ASSERT_EQ(FS::ReadFile(V(u"projects\\p1\\thread") + trel_Utf8ToUtf16(std::to_string(t)) + u".trel", bytes), 0u);
        EXPECT_EQ(bytes, TableBytes(u"#D1\t1\r\n" + trel_Utf8ToUtf16(std::to_string(kRounds - 1)) + u"\r\n"));
    }
    EXPECT_EQ(watch.clashes, 0);
    EXPECT_TRUE(watch.holder.empty()) << "every journal was removed";
    EXPECT_LE(watch.folders.size(), static_cast<size_t>(kThreads));
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(Snap()));
}
