#pragma once
// The journal that makes an operation's changes recoverable after a crash.
//
// Before its first change an operation makes a folder of its own in the
// transactions folder ("_temp\_transactions" under the vault root) and
// writes the file "journal" there (atomic replace, fsynced): one line per
// change, naming its kind, its target and its backup. Backups the actions
// make go into the same folder. (The folder may be made ahead, before the
// operation takes its locks, with copies it prepares there for its actions
// to link into place: one that no journal was ever written into goes with
// the operation, or at the next start.) One journal serves the whole
// operation: a transaction, the transactions and table sets that joined it
// (trelTransaction::JoinJournal, trelTransactionSet::JoinJournal), each
// adding its changes before its first one, in the order they are made.
// After the first write the journal grows in place: the lines of each
// later part, and the commit mark, are added at its end and the file
// fsynced (its name is durable already). After the commit the journal is
// first marked committed, then the backups are deleted and the folder
// removed; after a complete undo of every part the folder is removed. (A
// folder left empty, with no file of the operation's own in it, is kept
// idle instead and taken by a later operation of the process: made durable
// by the first write of the operation that made it, it needs no sync of
// the transactions folder again, and the first write of its new journal
// syncs it alone. An idle folder, as any without a journal, is nothing to
// the recovery, which removes it.) A
// journal that remains at start-up belongs to an operation that was cut
// short: trel_RecoverTransactions (trelTransactionRecovery.h) undoes it
// from its backups, in reverse, or, when it was committed, deletes what is
// left of its backups.
//
// The journal's text form is in trelTransactionJournalText.h. The undo
// marks replace the whole journal (after a failed undo only), as does an
// addition that failed (cut or not synced) and every write after it.
//
// What is on the disk when (the order a power cut would expose; the file
// calls of a journaled part owe their folder syncs to it and make them at
// these barriers, each folder once, or, where the file system can be
// synced whole, all of them with one sync of the file system, which then
// also stands for the data syncs of the tables and copies the part wrote
// in place of a target: a crash before the barrier finds the journal
// pending, and the undo puts the old file back whatever the new one holds):
//   (a) the journal naming a change (and its folder, and the transactions
//       folder) is durable before the change can be: before the part's
//       first change it is written, its bytes synced, then its name with
//       the folders made for it and the backups linked into its folder in
//       one barrier (the first part), or its chunk added and the file
//       synced (a later one);
//   (b) a change's backup is durable before the change can be: the folder
//       of the backups (or a table's, for a backup beside it) is synced
//       before each change once it holds a backup not yet synced. A
//       later part's change of a target that a settled change of the
//       operation wrote or copied onto needs none: the recovery undoes
//       that one after it, from its own backup (or by deleting a file it
//       made), whatever the later change left;
//   (c) every change of the operation is durable before the commit mark
//       can be: each part syncs the folders it changed before it answers;
//   (d) the commit mark is durable before the operation answers success
//       (its chunk added and the file synced).
// After the commit, deleting the backups in the folder, the journal and
// the folder needs no sync: the recovery finishes a committed journal, and
// removes a folder without one, whatever of them the disk kept. Backups
// beside tables are found only through the journal: their deletions are
// synced before the journal goes. Undoing syncs at once.
//
// An operation undoes its changes newest first, each once. When one of them
// cannot be undone, the older ones wait for it: the operation stops undoing
// (StopUndo), marks in the journal the changes it did undo, and leaves the
// rest to the recovery, which undoes them newest first and passes over the
// marked ones. Until then the server refuses the requests that change the
// vault (trelVaultChangeHold.h): the recovery puts back what the backups
// hold, whatever was written since.
#include "foundation/trelTransactionJournalText.h"
#include "platform/trelFileSystem.h"
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <string>
#include <vector>

// One operation's journal. The transactions and table sets of the
// operation share it (by shared_ptr); it counts those whose changes are in
// place, so that it goes once the last of them is undone whole.
class trelTransactionJournal {
public:
    trelTransactionJournal() = default;
    // A folder made for a journal that was never written (the operation
    // failed before its first change) goes with it.
    ~trelTransactionJournal();
    trelTransactionJournal(const trelTransactionJournal&) = delete;
    trelTransactionJournal& operator=(const trelTransactionJournal&) = delete;

    // Makes the operation's folder in the transactions folder, and the
    // transactions folder itself when it is not there. Only "not found"
    // counts as missing: any other failure to look at it fails (0 on
    // success, else the error; nothing made then). Refused once the
    // journal was removed: its operation is over. Another operation's
    // folder made under the same name meanwhile is never taken: the name is
    // drawn again.
    // A folder that an earlier operation of this process left idle (empty,
    // and durable with that operation's first write) is taken instead when
    // one is there: never by two operations at once.
    [[nodiscard]] trelWinError Create(trelStringView transactionsFolder);
    // The folder (ends without '\'); empty before Create and after Remove.
    const trelString& GetFolder() const { return m_folder; }
    // The backup path of the change at index.
    trelString BackupPath(size_t index) const;
    bool IsOpen() const { return !m_folder.empty(); }
    // Whether Create was called (and the journal not given up since).
    bool IsStarted() const { return m_bStarted; }
    // The folder goes to the operation for files of its own (prepared
    // copies): it is removed with the journal, never kept idle.
    void HandOutFolder() { m_bHandedOut = true; }
    // The set whose folder syncs the journal's first write makes (the
    // backups a first part links into the folder are owed to it).
    trelOwedFolderSyncs& FirstWriteSyncs() { return m_made; }
    size_t GetEntryCount() const { return m_entries.size(); }

    // Writes the journal whole, pending, with these changes only.
    bool Write(const std::vector<trelJournalEntry>& entries);
    // Adds the changes of one more part of the operation, before its first
    // change: at the end of the journal once it was written whole (else it
    // is written whole, with them). False when they are not durable; the
    // list then leaves them out.
    bool Append(const std::vector<trelJournalEntry>& entries);
    // Marks it committed (from now on recovery only deletes backups): a
    // line added at its end.
    bool MarkCommitted();
    bool IsCommitted() const { return m_bCommitted; }
    // The commit: MarkCommitted, or, when the mark cannot be written and no
    // backup lies outside the folder (a crash after the removal would leave
    // such a backup unknown to the recovery), Remove. False when the
    // operation is not committed.
    bool MarkCommittedOrRemove();
    // Whether the next write adds to the journal in place (it syncs the
    // journal file only, not its folder).
    bool WritesInPlace() const { return m_bAppendable && !m_bAbandoned; }
    // The changes from first on, count of them, are on the disk with their
    // backups: their part answered success.
    void MarkSettled(size_t first, size_t count);
    // Whether a settled change wrote or copied onto target (kinds "table"
    // and "copy"): undone after any later change of target, it puts target
    // back as it was before the operation, whatever the later one left.
    bool IsSettledTarget(trelStringView target) const;
    // For an operation a part of which cannot be journaled: the journal
    // file goes, the folder stays for the backups (Remove takes it).
    void Abandon();
    // Deletes the backups that lie outside the folder (those a table set
    // keeps beside its tables), also after Remove; false when one could
    // not be deleted. A backup whose deletion is on the disk already (here
    // or through MarkBackupsGone) is not looked at again.
    bool DeleteOutsideBackups();
    // The backups at these paths were deleted by their tables and the
    // deletions made durable: the changes naming them have none left.
    void MarkBackupsGone(const std::vector<trelString>& backups);
    // Deletes the journal, then the folder with whatever backups are left;
    // a folder found empty that no other part of the operation knows is
    // kept idle for the next operation instead (up to a few of them).
    bool Remove();

    // The change at index was undone by the operation (in memory until
    // WriteUndoneMarks).
    void MarkUndone(size_t index);
    // Writes the journal again with the marks, so that the recovery undoes
    // no change twice; false when it cannot be written (the recovery then
    // meets those changes undone already, which leaves them as they are).
    bool WriteUndoneMarks();
    // A change of the operation could not be undone: no older change may be
    // undone before it, so every later undo of the operation leaves its
    // changes to the recovery. The journal stays pending while the server
    // goes on: the vault's changes are held until the next start
    // (trelVaultChangeHold.h).
    void StopUndo();
    bool IsUndoStopped() const { return m_bUndoStopped; }

    // The parts of the operation whose changes are in place.
    void Enter() { ++m_nLive; }
    // A part undone whole: when it was the last, the journal goes (a
    // journal that cannot be removed stays pending, and the vault's changes
    // are held until the next start, as after StopUndo).
    void Leave();
    int GetLiveCount() const { return m_nLive; }

    // Forgets the folders that this process kept idle below root (the
    // start-up recovery there removes them, as folders without a journal).
    static void ForgetIdleFoldersBelow(const trelString& root);

private:
    // Replaces the whole journal with the list (pending or committed).
    bool WriteState(bool committed);
    // Adds the lines in place at the end of the journal, with their check;
    // after a failure the journal is written whole from then on.
    bool AppendChunk(const std::string& chunk);

    trelString m_folder;
    trelString m_home; // the folder, kept after Remove
    std::vector<trelJournalEntry> m_entries;
    std::vector<bool> m_undone;     // beside m_entries
    std::vector<bool> m_settled;    // beside m_entries
    std::vector<bool> m_backupGone; // beside m_entries (shorter: false)
    bool m_bStarted = false;
    bool m_bUndoStopped = false;
    bool m_bCommitted = false;
    bool m_bAbandoned = false;
    bool m_bRemoved = false;
    // The folder was taken idle from an earlier operation: it and the
    // transactions folder are durable already, so the first write's
    // barrier syncs only the folders it owes.
    bool m_bReused = false;
    // The folder's name is durable (a first write reached its barrier, or
    // it was taken idle).
    bool m_bFolderDurable = false;
    bool m_bHandedOut = false;
    int m_nParts = 0;          // parts whose changes were added
    trelString m_transactions; // the transactions folder it was made in
    trelString m_root;         // the vault root above it, ending in '\': paths below it are journaled relative to it
    // The journal on disk is whole and its name durable: writes add to it
    // (until one fails, after which the next write replaces it whole).
    bool m_bAppendable = false;
    int m_nLive = 0;
    // The folder syncs that Create owes, made with the first write.
    trelOwedFolderSyncs m_made;
};
