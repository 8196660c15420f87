#include "foundation/trelTransaction.h"

#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"

#include <optional>

trelTransaction::~trelTransaction()
{
    // Nothing performed (or all undone): the journal has nothing to tell.
    RemoveJournalWhenNothingIsLeft();
}

const std::shared_ptr<trelTransactionJournal>& trelTransaction::GetSharedJournal()
{
    if (!m_journal)
        m_journal = std::make_shared<trelTransactionJournal>();
    return m_journal;
}

void trelTransaction::JoinJournal(trelTransaction& lead)
{
    if (&lead == this || m_bJournalBegun)
        return;
    m_journal = lead.GetSharedJournal();
    m_bJoined = true;
}

trelString trelTransaction::MakeJournalFolder()
{
    if (m_bJournalBegun || m_bJoined)
        return trelString();
    const trelString folder = trel_GetTransactionsFolder();
    if (folder.empty())
        return trelString();
    trelTransactionJournal& journal = *GetSharedJournal();
    if (!journal.IsStarted() && journal.Create(folder))
        return trelString();
    journal.HandOutFolder();
    return journal.GetFolder();
}

bool trelTransaction::BeginJournal()
{
    if (m_bJournalBegun)
        return true;
    m_bJournalBegun = true;
    const trelString folder = trel_GetTransactionsFolder();
    if (folder.empty() || m_arrActions.empty())
        return true; // no vault root: no journal
    trelTransactionJournal& journal = *GetSharedJournal();
    if (!journal.IsStarted() || !journal.IsOpen()) {
        // The first part of the operation makes the journal. (One that was
        // removed already is not made again: its operation is over.)
        const trelWinError e = journal.IsStarted() ? kWinErrorInvalidParameter : journal.Create(folder);
        if (e) {
            m_strError = u"trelTransaction::Perform() -- The transaction's journal could not be made.";
            m_dwSystemError = e;
            m_nErrorKind = 1;
            return false;
        }
    }
    const size_t first = journal.GetEntryCount();
    std::vector<trelJournalEntry> entries;
    bool journaled = true;
    // Backups an action makes while it is prepared (links into the
    // journal's folder) are synced with the journal's first write, once:
    // they are owed to its barrier.
    trelOwedFolderSyncs prepared;
    const bool firstWrite = !journal.WritesInPlace();
    trelOwedFolderSyncs& linked = firstWrite ? journal.FirstWriteSyncs() : prepared;
    {
        trelFolderSyncScope scope(&linked);
        for (size_t i = 0; i < m_arrActions.size(); ++i) {
            trelJournalEntry entry;
            if (!m_arrActions[i]->Prepare(journal.BackupPath(first + i), entry))
                journaled = false; // an action of another kind
            entries.push_back(std::move(entry));
        }
    }
    trelWinError linksSynced = kWinErrorSuccess;
    if (journaled && !firstWrite && !prepared.IsEmpty()) {
        // A later part's lines are added to the journal in place, which
        // syncs the journal file only: the links are made durable here,
        // unless each backs up a target that a settled change of the
        // operation wrote (its undo puts the target back after this one's).
        bool own = false;
        for (const trelJournalEntry& entry : entries)
            if (entry.existed && !entry.backup.empty() && !journal.IsSettledTarget(entry.target))
                own = true;
        if (own)
            linksSynced = prepared.Flush();
        if (linksSynced)
            m_dwSystemError = linksSynced;
    }
    if (!journaled) {
        // The operation runs without a journal from here on; the folder
        // still holds the backups.
        (void)linked.Flush();
        journal.Abandon();
    } else if (linksSynced || !journal.Append(entries)) {
        m_strError = u"trelTransaction::Perform() -- The transaction's journal could not be written.";
        m_nErrorKind = 1;
        if (journal.GetLiveCount() == 0)
            journal.Remove();
        return false;
    } else {
        m_bJournaled = true;
        m_nFirstEntry = first;
    }
    journal.Enter();
    m_bLive = true;
    return true;
}

void trelTransaction::RemoveJournalWhenNothingIsLeft()
{
    if (!m_journal || !m_bLive)
        return;
    for (const auto& action : m_arrActions)
        if (action->IsPerformed())
            return;
    m_bLive = false;
    m_journal->Leave();
}

bool trelTransaction::AddAction(std::unique_ptr<trelAction> action)
{
    if (!action)
        return false;
    m_arrActions.push_back(std::move(action));
    return true;
}

void trelTransaction::RecordError(const trelAction& action)
{
    m_nErrorKind = action.GetError(m_strError, m_dwSystemError);
}

bool trelTransaction::Perform(bool undoOnFailure, bool deleteBackupsOnSuccess)
{
    if (!BeginJournal()) {
        m_nFailedIndex = 0;
        trel_LogMessage(TREL_LOG_ERRORA, u"%s", m_strError);
        return false;
    }
    // Journaled, the folder syncs of the changes are owed and made together
    // before Perform answers (each folder once); the folder of the backups
    // is synced before every change, so that no change is on the disk
    // before the backups made so far. (The journal itself is on the disk
    // already.) Undoing syncs at once, as every call outside an operation.
    // The tables and copies written in place of a target leave their data
    // syncs to the same barrier when it syncs the whole file system: a
    // crash before it finds the journal pending, and the undo puts the old
    // file back whatever the new one holds.
    const bool deferred = m_bJournaled && m_journal && m_journal->IsOpen();
    const trelString backupProbe = deferred ? m_journal->BackupPath(0) : trelString();
    if (deferred && !m_owed.IsCovering())
        (void)m_owed.CoverFileSystemOf(m_journal->GetFolder()); // else folder by folder, data at once
    std::optional<trelFolderSyncScope> scope;
    if (deferred)
        scope.emplace(&m_owed, true);
    auto failed = [&](size_t i) {
        scope.reset();
        (void)m_owed.Flush(); // what the failed attempt changed, before the undo changes it again
        m_owed.Clear();
        m_nFailedIndex = static_cast<int>(i);
    };
    for (size_t i = 0; i < m_arrActions.size(); ++i) {
        trelAction& action = *m_arrActions[i];
        if (deferred) {
            if (const trelWinError e = m_owed.FlushFolderOf(backupProbe)) {
                failed(i);
                RecordSyncError(e);
                if (undoOnFailure)
                    Undo(static_cast<int>(i));
                return false;
            }
        }
        bool done = false;
        try {
            done = action.Perform();
        } catch (...) {
            // Actions report through their result; should one throw all the
            // same, the vault is put back before the exception goes on.
            failed(i);
            RecordError(action);
            if (undoOnFailure)
                Undo(static_cast<int>(i) + 1);
            throw;
        }
        if (!done) {
            failed(i);
            RecordError(action);
            // Actions that were never performed ignore Undo, so the failing
            // one is undone only when it left a change behind.
            if (undoOnFailure)
                Undo(static_cast<int>(i) + 1);
            return false;
        }
    }
    if (deferred) {
        // Every change on the disk before the commit mark can be.
        scope.reset();
        if (const trelWinError e = m_owed.Flush()) {
            failed(m_arrActions.empty() ? 0 : m_arrActions.size() - 1);
            RecordSyncError(e);
            if (undoOnFailure)
                Undo(-2);
            return false;
        }
        m_journal->MarkSettled(m_nFirstEntry, m_arrActions.size());
    }
    if (deleteBackupsOnSuccess && !DeleteBackups()) {
        // Not committed: undone as a failure, the vault as before.
        m_nFailedIndex = m_arrActions.empty() ? 0 : static_cast<int>(m_arrActions.size()) - 1;
        if (undoOnFailure && !Undo(-2))
            trel_LogMessage(TREL_LOG_ERRORA, u"trelTransaction::Perform() -- %s", m_strError);
        return false;
    }
    return true;
}

void trelTransaction::RecordSyncError(trelWinError e)
{
    m_strError = u"trelTransaction::Perform() -- The changes could not be made durable.";
    m_dwSystemError = e;
    m_nErrorKind = trel_GetErrorKind(e);
    trel_LogMessage(TREL_LOG_ERRORA, u"%s (%d)", m_strError, static_cast<int>(e));
}

bool trelTransaction::Undo(int upTo)
{
    const int count = static_cast<int>(m_arrActions.size());
    // Any value outside 0..count (-2, and -1 after a transaction that
    // succeeded) means every action: those that were not performed ignore it.
    const int n = (upTo >= 0 && upTo <= count) ? upTo : count;
    trelTransactionJournal* journal = m_bJournaled && m_journal && m_journal->IsOpen() ? m_journal.get() : nullptr;
    bool ok = true;
    for (int i = n - 1; i >= 0; --i) {
        trelAction& action = *m_arrActions[static_cast<size_t>(i)];
        if (journal && journal->IsUndoStopped()) {
            // A newer change of the operation is still in place: the
            // recovery at the next start undoes it, then these.
            if (action.IsPerformed()) {
                m_strError = u"trelTransaction::Undo() -- A later change of the operation could not be undone; the "
                             u"recovery at the next start undoes this one after it.";
                m_dwSystemError = 0;
                m_nErrorKind = 1;
                ok = false;
            }
            continue;
        }
        if (!action.Undo()) {
            RecordError(action);
            ok = false;
            if (journal)
                journal->StopUndo();
            continue;
        }
        if (journal)
            journal->MarkUndone(m_nFirstEntry + static_cast<size_t>(i));
    }
    if (ok)
        RemoveJournalWhenNothingIsLeft();
    else if (journal)
        (void)journal->WriteUndoneMarks(); // logged when it fails; the recovery then meets them undone
    return ok;
}

bool trelTransaction::Commit()
{
    trelTransactionJournal* journal = m_journal && m_journal->IsOpen() ? m_journal.get() : nullptr;
    if (!journal || m_bJoined || journal->IsCommitted())
        return true;
    // Committed before any backup goes: a crash from here on must not undo
    // an operation whose backups are partly gone. When the journal can be
    // neither marked nor removed, every backup stays and the commit fails:
    // the caller undoes the operation, and what its undo leaves the next
    // start undoes, which is what the caller answered.
    if (journal->MarkCommittedOrRemove())
        return true;
    m_strError = u"trelTransaction::Commit() -- The transaction could not be committed.";
    m_dwSystemError = 0;
    m_nErrorKind = 1;
    trel_LogMessage(TREL_LOG_ERRORA,
                    u"trelTransaction::Commit() -- The journal in %s could be neither committed nor removed; the "
                    u"operation is undone.",
                    journal->GetFolder());
    return false;
}

bool trelTransaction::DeleteBackups()
{
    trelTransactionJournal* journal = m_journal && m_journal->IsOpen() ? m_journal.get() : nullptr;
    if (m_bJoined && journal && !journal->IsCommitted())
        return true; // the transaction that leads the journal commits these changes with its own
    if (!Commit())
        return false;
    // From the commit mark on, the recovery finishes whatever is left of
    // the backups and the journal (a committed journal, or a folder
    // without one, only ever loses files): deleting them needs no sync.
    // Without a journal they sync as every call outside an operation.
    std::optional<trelFolderSyncScope> noSync;
    if (journal)
        noSync.emplace(nullptr);
    for (auto& action : m_arrActions)
        action->DeleteBackup();
    m_bLive = false;
    if (journal && !m_bJoined) {
        // The backups that the joined table sets keep beside their tables:
        // the recovery finds them only through the journal, which stays,
        // committed, while one of them is left.
        if (journal->DeleteOutsideBackups())
            journal->Remove();
    }
    return true;
}

int trelTransaction::GetError(trelString& text, uint32_t& code) const
{
    text = m_strError;
    code = m_dwSystemError;
    return m_nErrorKind;
}

trelError trelTransaction::MakeError() const
{
    return trelError(TREL_ERR_ACTION_FAILED, m_strError);
}
