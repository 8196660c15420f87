#pragma once
// Table files written together: every one is backed up, then each is
// written in turn, and when one fails every table backed up is restored
// from its backup. Journaled, the syncs do not grow with the tables: one
// barrier for the backups, one for the tables, one for the commit mark.
//
// A set has a journal of its own for each commit, or joins the journal of a
// transaction of the same operation (JoinJournal; see trelTransaction.h):
// its tables are then journaled with the transaction's changes, and they are
// made final only by that transaction's DeleteBackups, which also deletes
// their backups (the tables keep them until then, the table objects may go
// before). Undo such a set with Rollback before its transaction's Undo, and
// commit it without deleteAfterCommit when it may have to be undone.
#include "foundation/trelMaybeOwned.h"
#include "platform/trelFileSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class trelFileData;
class trelTransaction;
class trelTransactionJournal;

// The result of a commit that failed and could not restore every table it
// had written: the vault is not as before, and the backups are kept for
// the recovery at the next start.
inline constexpr int32_t TREL_ERR_ROLLBACK_FAILED = 726;

class trelTransactionSet {
public:
    // When owning, the destructor deletes every table of the set.
    explicit trelTransactionSet(bool ownsFileData);
    virtual ~trelTransactionSet();
    trelTransactionSet(const trelTransactionSet&) = delete;
    trelTransactionSet& operator=(const trelTransactionSet&) = delete;

    // Appends a table; returns the number of tables, 0 when refused (null,
    // or no memory): the table is then still the caller's.
    [[nodiscard]] int Add(trelFileData* fileData);

    // Puts the set's commits under the journal of lead, the transaction
    // that commits the operation. Before Commit.
    void JoinJournal(trelTransaction& lead);

    // Backs up and writes each table in order. On the first failure restores
    // the tables written so far and returns false; GetError then tells a
    // clean failure (TREL_ERR_GENERAL) from one whose restore failed too
    // (TREL_ERR_ROLLBACK_FAILED, logged at ErrorA as "could not roll back").
    // On success, when asked, deletes every table and holds none.
    [[nodiscard]] bool Commit(bool deleteAfterCommit);
    // 0 after a successful commit (or before any).
    int32_t GetError() const { return m_nError; }

    // Restores tables 0..upTo-1 from their backups (all for a negative
    // value) and tells the data cache about each. Only after Commit, and only
    // tables that Commit backed up. A table whose restore fails keeps its
    // backup, and the journal stays, for the recovery at the next start;
    // until then the vault's changes are held (trelVaultChangeHold.h).
    [[nodiscard]] bool Rollback(int upTo);

    int GetCount() const { return static_cast<int>(m_arrFileData.size()); }

private:
    // Commit's phases, in order; each false when the commit failed (then
    // rolled back as far as it went, m_nError set and the failure logged).
    // Writes the journal that names every table and its backup (nothing
    // without a vault root or a table).
    bool BeginJournal();
    // Backs up every table; journaled, the backups made durable together.
    bool BackUpTables();
    // Writes every table; journaled, the tables made durable together.
    bool WriteTables();
    // Marks the journal committed (a joined set keeps its backups for its
    // transaction's commit instead).
    bool MarkCommitted();
    // Fails the commit: syncs what the failed attempt changed, when scope
    // (the phase's scope, ended here) is given, and restores the tables
    // before upTo.
    void FailCommit(std::optional<trelFolderSyncScope>* scope, int upTo);

    // Deletes every table it owns (and so their backups); gone, when
    // given, receives the paths of the backups found deleted.
    void DeleteAll(std::vector<trelString>* gone = nullptr);
    // After a commit: deletes every table (and so their backups), the
    // deletions made durable together.
    void DeleteAllCommitted();
    void RemoveCommittedJournal();

    std::vector<trelMaybeOwned<trelFileData>> m_arrFileData; // owned as m_bOwnsFileData says
    int m_nCommitted = 0;
    int m_nBackedUp = 0; // tables 0..m_nBackedUp-1 were backed up by Commit
    int32_t m_nError = 0;
    // The journal of the last commit: kept, marked committed, while the
    // tables' backups may remain; removed by the destructor (after the
    // tables it owns are gone) or once a rollback is complete. When joined,
    // the transaction's journal, which that transaction removes.
    std::shared_ptr<trelTransactionJournal> m_journal;
    bool m_bJoined = false;
    bool m_bLive = false; // counted in the journal as a part with changes in place
    bool m_bOwnsFileData;
    trelOwedFolderSyncs m_owed; // the folder syncs Commit owes until its end
};
