#pragma once
// The journal that makes a transaction recoverable after a crash.
//
// Before its first change a transaction makes a folder of its own in the
// transactions folder ("_temp\_transactions" under the vault root) and
// writes the file "journal" there (atomic replace, fsynced): one line per
// change, naming its kind, its target and its backup. Backups the actions
// make go into the same folder. After a commit the journal is first marked
// committed, then the backups are deleted and the folder removed; after a
// complete undo the folder is removed. A journal that remains at start-up
// belongs to a transaction that was cut short: trel_RecoverTransactions
// undoes it from its backups, in reverse, or, when it was committed,
// deletes what is left of its backups.
//
// The journal is UTF-8 text, lines ending in LF:
//   "trel transaction journal 1"
//   "state" TAB ("pending" | "committed")
//   then per change: kind TAB existed (0 or 1) TAB target TAB backup
// Kinds: "folder" (a folder made), "move" (target moved to backup),
// "delete" (target moved aside to backup), "copy" (a file copied onto
// target; an old target moved aside to backup first), "table" (a table
// file written; an old file copied to backup first). existed tells whether
// the target was there before the change.
#include "platform/trelString.h"

#include <vector>

struct trelJournalEntry {
    trelString kind;
    trelString target;
    trelString backup;
    bool existed = false;
};

class trelTransactionJournal {
public:
    trelTransactionJournal() = default;
    trelTransactionJournal(const trelTransactionJournal&) = delete;
    trelTransactionJournal& operator=(const trelTransactionJournal&) = delete;

    // Makes the transaction's folder in the transactions folder. False (and
    // nothing made) when it cannot, or when the transactions folder does
    // not exist.
    bool Create(trelStringView transactionsFolder);
    // The folder (ends without '\'); empty before Create.
    const trelString& GetFolder() const { return m_folder; }
    // The backup path of the change at index.
    trelString BackupPath(size_t index) const;
    bool IsOpen() const { return !m_folder.empty(); }

    // Writes the journal, pending.
    bool Write(const std::vector<trelJournalEntry>& entries);
    // Marks it committed (from now on recovery only deletes backups).
    bool MarkCommitted();
    // Deletes the folder with the journal and whatever backups are left.
    bool Remove();

private:
    bool WriteState(bool committed);

    trelString m_folder;
    std::vector<trelJournalEntry> m_entries;
};

// At start-up, before any table is read: undoes every transaction whose
// journal remains in the vault's transactions folder, from its backups and
// in reverse order, and deletes the backups of committed ones; each step is
// logged. A transaction that cannot be undone whole keeps its folder (and
// is logged at ErrorA) for the next start. Also removes the temporary files
// of interrupted atomic replaces (".trel~*.tmp") anywhere below the vault
// root. Returns the number of transactions undone.
int trel_RecoverTransactions(trelStringView vaultRoot);
