/*
 * Tests the file actions (move, delete, copy over a target, folder creation and the table write)
 * against a temporary vault with two project folders, a nested doc_txt tree holding an empty
 * folder, and an empty backups folder. Each test compares trelFolderSnapshot states around
 * Perform, Undo and DeleteBackup, and checks the kind, system code and text that GetError reports.
 * trelFaultScope makes chosen file-system calls fail on path patterns. This exercises the copy
 * fallback for a folder that cannot be moved, and the splits left by failed deletes. The last
 * tests use a real vault's transactions folder and, when one exists, a second file system.
 */
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileFunctions.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using FS = trelFileSystem;

// The three parts GetError gives back: the returned kind, the system code and the message text.
struct ActionError {
    int kind = 0;
    uint32_t code = 0;
    trelString text;
};

ActionError ErrorOf(const trelAction& action)
{
    ActionError e;
    e.kind = action.GetError(e.text, e.code);
    return e;
}

// " <system text> (<code>)", the tail of every file action's message.
trelString Why(uint32_t code)
{
    return trel_Format(u"%s (%d)", trel_GetErrorText(code), code);
}

std::string Narrow(trelStringView text)
{
    // Copies each UTF-16 unit into one char, only for SCOPED_TRACE labels of the ASCII paths used
    // here.
    return std::string(text.begin(), text.end());
}

class trelFileActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // doc_txt has files two levels down and an empty folder, so tree copies and the
        // complete-copy check meet nested and empty folders.
        trel_MakeTree(Vault(), {
                                   {u"projects\\p1\\a.txt", "alpha"},
                                   {u"projects\\p1\\doc_txt\\A\\_txt", "revision A"},
                                   {u"projects\\p1\\doc_txt\\B\\_txt", "revision B"},
                                   {u"projects\\p1\\doc_txt\\B\\empty\\", ""},
                                   {u"projects\\p2\\b.txt", "beta"},
                                   {u"_temp\\_transactions\\", ""},
                               });
        // Taken once, after the tree is made; the tests compare against it, and loops put entries
        // back so that each pass starts from it.
        m_before = Snap();
    }

    trelString Vault() const { return m_tmp.Sub(u"vault\\"); }
    trelString V(trelStringView relative) const { return Vault() + trelString(relative); }
    trelString Backups() const { return V(u"_temp\\_transactions"); }
    trelFolderSnapshot Snap() const { return trelFolderSnapshot::Take(Vault()); }
    // The backups folder's entries.
    trelFolderSnapshot BackupSnap() const { return Snap().Below(u"_temp\\_transactions"); }

    trelTempFolder m_tmp;
    trelFaultScope m_faults;
    trelFolderSnapshot m_before;
};

TEST_F(trelFileActions, MoveFileAndFolderThereAndBack)
{
    struct Case {
        const char16_t* from;
        const char16_t* to;
    } cases[] = {
        {u"projects\\p1\\a.txt", u"projects\\p2\\a.txt"},
        {u"projects\\p1\\doc_txt", u"projects\\p2\\doc_txt"},
        {u"projects\\p1\\doc_txt", u"projects\\p1\\DOC_TXT"}, // a change of letter case only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.to));
        trelActionMoveFile move(V(c.from), V(c.to));
        ASSERT_TRUE(move.Perform());
        trelFolderSnapshot moved = m_before;
        // Rewrites the snapshot's paths, giving the tree expected after the move.
        moved.Move(c.from, c.to);
        EXPECT_TRUE(trel_SameSnapshot(moved, Snap()));

        EXPECT_TRUE(move.Undo());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
        // Undo is done once; DeleteBackup after it has nothing to do.
        EXPECT_TRUE(move.Undo());
        EXPECT_TRUE(move.DeleteBackup());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
        // Neither a successful Perform nor a repeated Undo leaves error text behind.
        EXPECT_EQ(ErrorOf(move).text, u"");
    }
}

TEST_F(trelFileActions, MoveNeverOverwritesAndReportsWhy)
{
    struct Case {
        const char16_t* from;
        const char16_t* to;
        uint32_t code;
    } cases[] = {
        {u"projects\\p1\\a.txt", u"projects\\p2\\b.txt", 80},            // a file is there
        {u"projects\\p1\\doc_txt", u"projects\\p2", 183},                // a folder is there
        {u"projects\\p1\\doc_txt", u"projects\\p2\\b.txt", 80},          // a folder onto a file
        {u"projects\\p1\\missing.txt", u"projects\\p2\\missing.txt", 2}, // nothing to move
        {u"projects\\p1\\a.txt", u"projects\\p9\\a.txt", 3},             // no such target folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.to));
        trelActionMoveFile move(V(c.from), V(c.to));
        // Every refusal is reported with kind 50 and the system's own code, and the text ends with
        // that code's Why; a failed Perform leaves Undo nothing to do.
        EXPECT_FALSE(move.Perform());
        ActionError e = ErrorOf(move);
        EXPECT_EQ(e.kind, 50);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, trel_Format(u"trelActionMoveFile::Perform() -- MoveFile(%s, %s) error: %s", V(c.from),
                                      V(c.to), Why(c.code)));
        EXPECT_FALSE(move.IsPerformed());
        EXPECT_TRUE(move.Undo());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
    }
}

// A folder the system will not move is copied with its tree, and the source
// deleted once the copy is complete; Undo takes the same way back.
TEST_F(trelFileActions, FolderThatCannotBeMovedIsCopiedThenDeleted)
{
    // Each move of a path ending in doc_txt fails, so the action falls back to copying the tree
    // and deleting the source, and Undo has to take the same road back.
    m_faults.FailAlways(trelFsCall::Move, kWinErrorAccessDenied, u"*\\doc_txt");
    trelActionMoveFile move(V(u"projects\\p1\\doc_txt"), V(u"projects\\p2\\doc_txt"));
    ASSERT_TRUE(move.Perform());
    trelFolderSnapshot moved = m_before;
    moved.Move(u"projects\\p1\\doc_txt", u"projects\\p2\\doc_txt");
    EXPECT_TRUE(trel_SameSnapshot(moved, Snap()));
    ASSERT_TRUE(move.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelFileActions, IncompleteFolderCopyIsAFailureAndLeavesTheSource)
{
    m_faults.FailAlways(trelFsCall::Move, kWinErrorAccessDenied, u"*\\doc_txt");
    // The copy of a file two levels down fails.
    m_faults.FailAlways(trelFsCall::Copy, kWinErrorDiskFull, u"*\\B\\_txt");
    trelActionMoveFile move(V(u"projects\\p1\\doc_txt"), V(u"projects\\p2\\doc_txt"));
    EXPECT_FALSE(move.Perform());
    ActionError e = ErrorOf(move);
    EXPECT_EQ(e.kind, 50);
    // The error is the move's own access-denied code, not the copy's disk-full code, because Move
    // keeps the move's code when the fallback copy fails; the partial copy is gone afterwards, as
    // the snapshot shows.
    EXPECT_EQ(e.code, kWinErrorAccessDenied);
    EXPECT_EQ(e.text, trel_Format(u"trelActionMoveFile::Perform() -- MoveFile(%s, %s) error: %s",
                                  V(u"projects\\p1\\doc_txt"), V(u"projects\\p2\\doc_txt"), Why(5)));
    EXPECT_FALSE(move.IsPerformed());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

// The copy is complete but the source cannot be deleted whole: what was
// deleted is copied back from the copy, which then goes; when the copy
// cannot go either, the action stays performed and Undo finishes.
TEST_F(trelFileActions, SourceThatCannotBeDeletedAfterTheCopyIsRestored)
{
    struct Case {
        const char16_t* pattern; // the file whose deletion fails
        uint32_t times;          // how often (0: always)
        bool leftToUndo;
    } cases[] = {
        {u"*\\p1\\doc_txt\\B\\_txt", 1, false},
        {u"*\\p1\\doc_txt\\B\\_txt", 0, false},
        {u"*\\doc_txt\\B\\_txt", 0, true}, // on both sides
    };
    // In the first two cases only the source's B\\_txt resists deletion, and the vault ends as
    // before. The third pattern matches the file on both sides, so the cleanup fails too, the
    // action stays performed, and only Undo brings back m_before.
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.pattern));
        m_faults.FailAlways(trelFsCall::Move, kWinErrorAccessDenied, u"*\\doc_txt");
        m_faults.Fail(trelFsCall::DeleteFile, kWinErrorSharingViolation, c.pattern, 1, c.times);
        trelActionMoveFile move(V(u"projects\\p1\\doc_txt"), V(u"projects\\p2\\doc_txt"));
        EXPECT_FALSE(move.Perform());
        ActionError e = ErrorOf(move);
        EXPECT_EQ(e.code, kWinErrorSharingViolation);
        // This failure is reported with a code but an empty text.
        EXPECT_EQ(e.text, u"");
        trel_FaultClearAll();
        EXPECT_EQ(move.IsPerformed(), c.leftToUndo);
        if (!c.leftToUndo) {
            EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
        }
        EXPECT_TRUE(move.Undo());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
    }
}

TEST_F(trelFileActions, DeleteMovesToABackupThatUndoBringsBack)
{
    // One file and one folder tree, each deleted into the backups folder.
    for (const char16_t* path : {u"projects\\p1\\a.txt", u"projects\\p1\\doc_txt"}) {
        SCOPED_TRACE(Narrow(path));
        trelFolderSnapshot deleted = m_before;
        deleted.Remove(path);

        trelActionDeleteFile undone(V(path), Backups());
        ASSERT_TRUE(undone.Perform());
        trelFolderSnapshot now = Snap();
        // The entry is gone from its place and whole in the backups folder.
        trelFolderSnapshot backups = now.Below(u"_temp\\_transactions");
        now.RemoveBelow(u"_temp\\_transactions");
        EXPECT_TRUE(trel_SameSnapshot(deleted, now));
        ASSERT_FALSE(backups.Entries().empty());
        // The backup sits under a generated name; for the folder, its whole subtree must equal the
        // original's.
        const auto& [backupName, backup] = *backups.Entries().begin();
        const auto& original = m_before.Entries().at(path);
        EXPECT_EQ(backup.isDirectory, original.isDirectory);
        EXPECT_EQ(backup.bytes, original.bytes);
        EXPECT_TRUE(trel_SameSnapshot(m_before.Below(path), backups.Below(backupName)));
        EXPECT_TRUE(undone.Undo());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
        EXPECT_TRUE(undone.DeleteBackup());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));

        trelActionDeleteFile done(V(path), Backups());
        ASSERT_TRUE(done.Perform());
        // DeleteBackup removes the backup for good, so the Undo after it has nothing to bring back
        // and returns true.
        EXPECT_TRUE(done.DeleteBackup());
        EXPECT_TRUE(trel_SameSnapshot(deleted, Snap()));
        // Once the backup is gone there is nothing to undo.
        EXPECT_TRUE(done.Undo());
        EXPECT_TRUE(trel_SameSnapshot(deleted, Snap()));
        // Puts the deleted entries back so the next case starts from m_before.
        trel_MakeTree(Vault(), {{u"projects\\p1\\a.txt", "alpha"},
                                {u"projects\\p1\\doc_txt\\A\\_txt", "revision A"},
                                {u"projects\\p1\\doc_txt\\B\\_txt", "revision B"},
                                {u"projects\\p1\\doc_txt\\B\\empty\\", ""}});
    }
}

TEST_F(trelFileActions, DeleteOfAMissingEntryFailsAndLeavesNoBackup)
{
    trelActionDeleteFile action(V(u"projects\\p1\\missing.txt"), Backups());
    EXPECT_FALSE(action.Perform());
    ActionError e = ErrorOf(action);
    EXPECT_EQ(e.code, kWinErrorFileNotFound);
    // A missing source yields kind 0, unlike the kind 50 of a failed trelActionMoveFile; the move
    // to the backup failed, so no backup exists.
    EXPECT_EQ(e.kind, 0);
    // The backup name is in the message: the backups folder, then the name.
    const trelString head = trel_Format(u"trelActionDeleteFile::Perform() -- MoveFile(%s, %s\\trelTransact_",
                                        V(u"projects\\p1\\missing.txt"), Backups());
    EXPECT_EQ(e.text.substr(0, head.size()), head);
    EXPECT_EQ(e.text.substr(e.text.size() - Why(2).size()), Why(2));
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelFileActions, DeletedFolderCopiedToTheBackupWhenItCannotBeMoved)
{
    // Every move onto a backup name fails, so the folder reaches the backup by copy and delete,
    // and Undo has to bring it back from there.
    m_faults.FailAlways(trelFsCall::Move, kWinErrorAccessDenied, u"*\\trelTransact_*");
    trelActionDeleteFile action(V(u"projects\\p1\\doc_txt"), Backups());
    ASSERT_TRUE(action.Perform());
    EXPECT_FALSE(FS::Exists(V(u"projects\\p1\\doc_txt")));
    ASSERT_TRUE(action.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelFileActions, BackupsInOneFolderGetTheirOwnNames)
{
    // The counter in the names reads the same each time here, so only the
    // sequence number tells the backups apart.
    trel_SetTempPathCounter([]() -> int64_t { return 0x1FFFFFFFE; });
    trelActionDeleteFile first(V(u"projects\\p1\\a.txt"), Backups());
    trelActionDeleteFile second(V(u"projects\\p2\\b.txt"), Backups());
    ASSERT_TRUE(first.Perform());
    ASSERT_TRUE(second.Perform());
    trelFolderSnapshot backups = BackupSnap();
    ASSERT_EQ(backups.Entries().size(), 2u);
    trel_SetTempPathCounter(nullptr);
    // trelTransact_<low 32 bits of the counter, signed>_<six digits>.
    auto it = backups.Entries().begin();
    // The low 32 bits of 0x1FFFFFFFE are 0xFFFFFFFE, which is -2 when read as signed; the two
    // names differ only in the sequence number.
    EXPECT_EQ(it->first, u"trelTransact_-2_000000");
    EXPECT_EQ((++it)->first, u"trelTransact_-2_000001");
    // Undone in reverse order of Perform.
    EXPECT_TRUE(second.Undo());
    EXPECT_TRUE(first.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelFileActions, CopyOverATargetKeepsTheOldOneAside)
{
    struct Case {
        const char16_t* target;
        bool existed;
    } cases[] = {
        {u"projects\\p2\\b.txt", true},
        {u"projects\\p2\\new.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.target));
        trelFolderSnapshot copied = m_before;
        copied.SetFile(c.target, "alpha", 1000000000); // the copy keeps the modification time

        trelActionCopyFile undone(V(u"projects\\p1\\a.txt"), V(c.target), Backups());
        ASSERT_TRUE(undone.Perform());
        trelFolderSnapshot now = Snap();
        // An existing target is moved aside into exactly one backup; a new target needs no backup.
        EXPECT_EQ(now.Below(u"_temp\\_transactions").Entries().size(), c.existed ? 1u : 0u);
        now.RemoveBelow(u"_temp\\_transactions");
        EXPECT_TRUE(trel_SameSnapshot(copied, now));
        EXPECT_TRUE(undone.Undo());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
        EXPECT_TRUE(undone.Undo());
        EXPECT_TRUE(undone.DeleteBackup());
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));

        trelActionCopyFile done(V(u"projects\\p1\\a.txt"), V(c.target), Backups());
        ASSERT_TRUE(done.Perform());
        EXPECT_TRUE(done.DeleteBackup());
        EXPECT_TRUE(trel_SameSnapshot(copied, Snap()));
        EXPECT_TRUE(done.Undo());
        EXPECT_TRUE(trel_SameSnapshot(copied, Snap()));
        // Restores b.txt and removes new.txt so the next case starts from m_before.
        trel_MakeTree(Vault(), {{u"projects\\p2\\b.txt", "beta"}});
        ASSERT_TRUE(trel_DoneOrMissing(FS::DeleteFile(V(u"projects\\p2\\new.txt"))));
    }
}

// A copy that fails puts the old target back before it reports.
TEST_F(trelFileActions, FailedCopyPutsTheOldTargetBack)
{
    struct Case {
        const char16_t* source;
        const char16_t* target;
        uint32_t fault; // 0: none, else the copy fails with it
        uint32_t code;
        int kind;
    } cases[] = {
        {u"projects\\p1\\missing.txt", u"projects\\p2\\b.txt", 0, 2, 1},
        {u"projects\\p1\\a.txt", u"projects\\p2\\b.txt", kWinErrorDiskFull, 112, 5},
        {u"projects\\p1\\a.txt", u"projects\\p2\\new.txt", kWinErrorDiskFull, 112, 5},
        {u"projects\\p1\\a.txt", u"projects\\p2\\b.txt", kWinErrorSharingViolation, 32, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.fault)
            m_faults.Fail(trelFsCall::Copy, c.fault);
        trelActionCopyFile action(V(c.source), V(c.target), Backups());
        EXPECT_FALSE(action.Perform());
        trel_FaultClearAll();
        ActionError e = ErrorOf(action);
        EXPECT_EQ(e.code, c.code);
        // For the codes also listed in ErrorKindOfASystemCode the kind matches trel_GetErrorKind:
        // 112 gives 5 and 2 gives 1.
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text, trel_Format(u"trelActionCopyFile::Perform() -- CopyFile(%s, %s) failed with: %s", V(c.source),
                                      V(c.target), Why(c.code)));
        EXPECT_FALSE(action.IsPerformed());
        // Whether the target existed or not, a failed copy leaves the vault as before: an old
        // b.txt is back in its place, and new.txt is not left behind.
        EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
    }
}

TEST_F(trelFileActions, CopyThatCannotMoveTheTargetAsideChangesNothing)
{
    // Moving the old target aside is the first step, and it fails, so no copy is attempted and
    // nothing changes.
    m_faults.Fail(trelFsCall::Move, kWinErrorDiskFull);
    trelActionCopyFile action(V(u"projects\\p1\\a.txt"), V(u"projects\\p2\\b.txt"), Backups());
    EXPECT_FALSE(action.Perform());
    ActionError e = ErrorOf(action);
    EXPECT_EQ(e.code, kWinErrorDiskFull);
    EXPECT_EQ(e.kind, 5);
    const trelString head = trel_Format(u"trelActionCopyFile::Perform() -- MoveFile(%s, %s\\trelTransact_",
                                        V(u"projects\\p2\\b.txt"), Backups());
    EXPECT_EQ(e.text.substr(0, head.size()), head);
    EXPECT_EQ(e.text.substr(e.text.size() - Why(112).size()), Why(112));
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelFileActions, CreateFolderAndRemoveIt)
{
    trelActionCreateDirectory create(V(u"projects\\p3"));
    ASSERT_TRUE(create.Perform());
    trelFolderSnapshot created = m_before;
    created.AddFolder(u"projects\\p3");
    EXPECT_TRUE(trel_SameSnapshot(created, Snap()));

    // A folder that is no longer empty stays, and Undo says why.
    trel_MakeTree(Vault(), {{u"projects\\p3\\x.txt", "x"}});
    EXPECT_FALSE(create.Undo());
    ActionError e = ErrorOf(create);
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.code, kWinErrorDirNotEmpty);
    EXPECT_EQ(e.text,
              trel_Format(u"Undo: Could not remove created directory: %s. Reason: %s", V(u"projects\\p3"), Why(145)));
    ASSERT_EQ(FS::DeleteFile(V(u"projects\\p3\\x.txt")), kWinErrorSuccess);
    EXPECT_TRUE(create.Undo());
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelFileActions, CreateFolderRefusals)
{
    struct Case {
        const char16_t* path;
        uint32_t code;
    } cases[] = {
        {u"projects\\p2", 183},    // exists already
        {u"projects\\p9\\sub", 3}, // its parent is missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        trelActionCreateDirectory create(V(c.path));
        EXPECT_FALSE(create.Perform());
        ActionError e = ErrorOf(create);
        EXPECT_EQ(e.kind, 1);
        EXPECT_EQ(e.code, c.code);
        // Both refusals use kind 1 and the system code; a folder that exists already is not
        // adopted as created.
        EXPECT_EQ(e.text, trel_Format(u"Could not create directory: %s; %s", V(c.path), Why(c.code)));
        EXPECT_FALSE(create.IsPerformed());
        EXPECT_TRUE(create.Undo());
    }
    // An empty path fails without any text or code.
    trelActionCreateDirectory empty(u"");
    EXPECT_FALSE(empty.Perform());
    ActionError e = ErrorOf(empty);
    EXPECT_EQ(e.text, u"");
    EXPECT_EQ(e.code, 0u);
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST_F(trelFileActions, UndoAndDeleteBackupOfAnActionNeverPerformedTouchNothing)
{
    // Built but never performed: Undo and DeleteBackup must return true and record no error.
    std::unique_ptr<trelAction> actions[] = {
        std::make_unique<trelActionMoveFile>(V(u"projects\\p1\\a.txt"), V(u"projects\\p2\\a.txt")),
        std::make_unique<trelActionDeleteFile>(V(u"projects\\p1\\a.txt"), Backups()),
        std::make_unique<trelActionCopyFile>(V(u"projects\\p1\\a.txt"), V(u"projects\\p2\\b.txt"), Backups()),
        std::make_unique<trelActionCreateDirectory>(V(u"projects\\p1\\doc_txt")),
    };
    for (auto& action : actions) {
        EXPECT_TRUE(action->Undo());
        EXPECT_TRUE(action->DeleteBackup());
        ActionError e = ErrorOf(*action);
        EXPECT_EQ(e.kind, 0);
        EXPECT_EQ(e.code, 0u);
        EXPECT_EQ(e.text, u"");
    }
    EXPECT_TRUE(trel_SameSnapshot(m_before, Snap()));
}

TEST(trelAction, ErrorKindOfASystemCode)
{
    struct Case {
        uint32_t code;
        int kind;
    } cases[] = {{0, 0}, {112, 5}, {2, 1}, {5, 1}, {80, 1}, {0xFFFFFFFF, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(trel_GetErrorKind(c.code), c.kind) << c.code;
}

// Without a folder of their own, backups go to the vault's transactions
// folder.
TEST(trelAction, DefaultBackupFolderIsTheVaultsTransactionsFolder)
{
    trelTempVault vault;
    trel_MakeTree(vault.Root(),
                  {{u"projects\\a.txt", "a"}, {u"projects\\b.txt", "b"}, {u"_temp\\_transactions\\", ""}});
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Root());
    trelFileData table;
    table.SetFilePath(vault.Sub(u"projects\\b.txt"));
    table.AddRowFromArray({u"b"});
    // With an empty folder, each action puts its backup in the vault's _temp\\_transactions; b.txt
    // exists, so the table action backs it up there too.
    std::unique_ptr<trelAction> actions[] = {
        std::make_unique<trelActionDeleteFile>(vault.Sub(u"projects\\a.txt"), u""),
        std::make_unique<trelActionCopyFile>(vault.Sub(u"projects\\a.txt"), vault.Sub(u"projects\\b.txt"), u""),
        std::make_unique<trelActionFileData>(&table, u"", u""),
    };
    for (auto& action : actions) {
        ASSERT_TRUE(action->Perform());
        // Exactly one backup per action, and each Undo empties the folder again before the next
        // action runs.
        EXPECT_EQ(trelFolderSnapshot::Take(vault.Sub(u"_temp\\_transactions")).Entries().size(), 1u);
        ASSERT_TRUE(action->Undo());
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Root())));
    }
}

// The tests' temporary root and /dev/shm, /tmp or the build folder are
// different file systems on the machines that run the tests: moves between
// them copy and delete, and come back the same way.
TEST(trelActionMoveFile, MovesAcrossFileSystemsAndBack)
{
    trelTempFolder here;
    const std::string other = here.OtherFileSystem();
    // An empty result means no second file system is available, and the test is skipped.
    if (other.empty())
        GTEST_SKIP() << "no second file system";
    const trelString there = FS::FromNative(other + "/trel_txn_test_" + std::to_string(::getpid()));
    // The name carries the process id; leftovers from an earlier run are cleared first.
    ASSERT_TRUE(trel_DoneOrMissing(FS::DeleteTree(there)));
    ASSERT_EQ(FS::CreateDirectory(there), kWinErrorSuccess);
    trel_MakeTree(here.Path(), {{u"doc\\A\\_txt", "revision A"}, {u"doc\\B\\empty\\", ""}, {u"file.txt", "file"}});
    const trelFolderSnapshot before = trelFolderSnapshot::Take(here.Path());

    for (const char16_t* name : {u"doc", u"file.txt"}) {
        SCOPED_TRACE(Narrow(name));
        trelActionMoveFile move(here.Sub(name), there + u"\\" + name);
        // Across file systems the move copies and deletes, so the entry must be gone from here
        // afterwards.
        ASSERT_TRUE(move.Perform());
        EXPECT_FALSE(FS::Exists(here.Sub(name)));
        trelFolderSnapshot moved = before;
        moved.Remove(name);
        EXPECT_TRUE(trel_SameSnapshot(moved, trelFolderSnapshot::Take(here.Path())));
        ASSERT_TRUE(move.Undo());
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(here.Path())));
        // After Undo the other file system holds nothing, so neither direction left a copy behind.
        EXPECT_TRUE(trelFolderSnapshot::Take(there).Entries().empty());
    }
    ASSERT_TRUE(trel_DoneOrMissing(FS::DeleteTree(there)));
}

} // namespace
