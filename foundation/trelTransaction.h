#pragma once
// An ordered list of undoable file actions, performed in order and undone in
// reverse when one fails. The transaction owns its actions.
//
// Operations use it in one of two ways: Perform(true, true) alone; or
// Perform(true, false), further work, and then DeleteBackups() when
// everything succeeded or Undo(-2) when a later step failed.
//
// While the vault has a vault root, the transaction is journaled
// (trelTransactionJournal.h): before its first action it writes a journal
// naming each action's change and backup, and its actions keep their
// backups beside it. The journal is removed after DeleteBackups or a
// complete undo; one left by a crash (or by an undo that failed) is undone
// at the next start by trel_RecoverTransactions. A transaction destroyed
// with actions performed but neither committed nor undone keeps its journal.
//
// An operation that changes the vault in more than one step (a transaction
// and a table set, or two transactions) puts them under one journal and one
// commit mark: the later ones join the first (JoinJournal here and in
// trelTransactionSet) before they change anything. Each part adds its
// changes to the journal before its first one; the first transaction's
// DeleteBackups commits them all at once (the joined parts' own
// DeleteBackups and Commit make nothing final); each part is undone on its
// own (Undo, Rollback), last part first, and the journal goes once every
// part is undone whole. A crash anywhere undoes the operation whole, or,
// after the commit mark, leaves it whole.
#include "foundation/trelAction.h"
#include "foundation/trelError.h"
#include "foundation/trelTransactionJournal.h"
#include "platform/trelFileSystem.h"

#include <memory>
#include <vector>

class trelTransaction {
public:
    trelTransaction() = default;
    ~trelTransaction();
    trelTransaction(const trelTransaction&) = delete;
    trelTransaction& operator=(const trelTransaction&) = delete;

    // False for a null action; otherwise the transaction owns it.
    bool AddAction(std::unique_ptr<trelAction> action);

    // Puts this transaction under the journal of lead, the transaction that
    // commits the operation: before Perform, and only once. The journal is
    // shared, so either may go first. This transaction's DeleteBackups then
    // deletes nothing: lead's commits both.
    void JoinJournal(trelTransaction& lead);
    // The journal that the operation's parts share (made on first use).
    const std::shared_ptr<trelTransactionJournal>& GetSharedJournal();

    // Makes the journal's folder ahead of Perform, before the operation
    // takes its locks, so that the work under them begins with the
    // journal's write; files the operation prepares ahead may go into it
    // (under names other than "journal" and "b" followed by digits). The
    // folder, or empty when there is no vault root or it could not be made
    // (Perform then tries again). A folder that no journal was ever
    // written into goes with the transaction.
    trelString MakeJournalFolder();

    // Performs the actions in order. At the first failure records the action's
    // index, error text, system code and kind, undoes what was performed when
    // asked (in reverse, the failing action too when it left a change behind)
    // and returns false; the actions after it are not performed. When all
    // succeed, deletes their backups when asked, which commits: a commit
    // that fails is a failure too (undone when asked). An action that
    // throws all the same counts as failing; the exception goes on after
    // the undo.
    bool Perform(bool undoOnFailure, bool deleteBackupsOnSuccess);

    // Undoes actions upTo-1 down to 0: all of them for -2 or any value
    // outside 0..count. False when an Undo failed; its error replaces the
    // recorded one. Journaled, the first failing Undo stops the loop (an
    // older action on the same path must not be undone before it), the
    // journal marks the actions undone and is kept for the recovery at the
    // next start (until which the vault's changes are held:
    // trelVaultChangeHold.h), and every later Undo of the operation's parts
    // leaves its actions to that recovery too, which undoes them newest
    // first. Without a journal every action is tried.
    bool Undo(int upTo);

    // The commit alone: marks the journal committed, or, when the mark
    // cannot be written, removes it (unless it names backups beside tables,
    // which nothing would find after a crash). False when neither can be
    // done: nothing is final, every backup stays, and the caller undoes the
    // operation (Undo); what that undo leaves, the recovery at the next
    // start undoes. Once committed, nothing of the operation is undone, and
    // what is left is clean-up (DeleteBackups), which takes no lock of the
    // operation's: the recovery at the next start finishes what a crash
    // leaves of it. A transaction that joined another, or one without a
    // journal, has nothing to mark (true): the leader commits both.
    [[nodiscard]] bool Commit();
    // Commits (as Commit, when that was not done), deletes every action's
    // backup and those of the parts that joined, and removes the journal
    // (kept, committed, while a backup beside a table could not be deleted:
    // the next start deletes it). False only when the commit fails: then
    // nothing is deleted and the caller undoes. In a transaction that
    // joined another, nothing is deleted until the other has committed
    // (true).
    [[nodiscard]] bool DeleteBackups();

    // Copies the recorded error text and system code out; returns the kind.
    int GetError(trelString& text, uint32_t& code) const;
    // Error 53 with the recorded text.
    trelError MakeError() const;

    // The index of the action whose Perform failed; -1 before any failure.
    int GetFailedIndex() const { return m_nFailedIndex; }
    int GetCount() const { return static_cast<int>(m_arrActions.size()); }

private:
    void RecordError(const trelAction& action);
    // Writes the journal before the first action; false when it cannot be
    // written (nothing is performed then).
    bool BeginJournal();
    void RemoveJournalWhenNothingIsLeft();
    void RecordSyncError(trelWinError e);

    std::shared_ptr<trelTransactionJournal> m_journal;
    bool m_bJournalBegun = false;
    bool m_bLive = false;      // counted in the journal as a part with changes in place
    bool m_bJoined = false;    // the journal is another transaction's
    bool m_bJournaled = false; // the actions are the journal's changes from m_nFirstEntry on
    size_t m_nFirstEntry = 0;

    trelOwedFolderSyncs m_owed; // the folder syncs Perform owes until its end
    std::vector<std::unique_ptr<trelAction>> m_arrActions;
    int m_nFailedIndex = -1;
    int m_nErrorKind = 0;
    trelString m_strError;
    uint32_t m_dwSystemError = 0;
};
