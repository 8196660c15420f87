#include "foundation/trelTransactionSet.h"

#include "foundation/trelError.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionJournal.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

trelTransactionSet::trelTransactionSet(bool ownsFileData) : m_bOwnsFileData(ownsFileData) {}

trelTransactionSet::~trelTransactionSet()
{
    // Tables whose restore failed keep their backups (see trelFileData::
    // Rollback), as do those of a joined set.
    if (m_bOwnsFileData)
        DeleteAllCommitted();
    // A journal still pending belongs to a rollback that failed: it stays
    // for the recovery at the next start. A committed one goes once no
    // backup of it is left (else the next start deletes them). A joined
    // set's journal is its transaction's.
    // After a commit that succeeded, what is left of the backups goes
    // (again, for a table that could not delete its own); the journal goes
    // once none is left.
    if (m_journal && !m_bJoined && m_nCommitted && m_nError == 0 && m_journal->DeleteOutsideBackups())
        RemoveCommittedJournal();
}

void trelTransactionSet::DeleteAllCommitted()
{
    // A table deletes its backup beside it; the journal names that backup
    // until it goes, so the deletions are on the disk before its removal
    // can be (each folder synced once).
    trelOwedFolderSyncs owed;
    if (m_journal && m_journal->IsOpen())
        (void)owed.CoverFileSystemOf(m_journal->GetFolder()); // one barrier for every folder, when it can be had
    std::vector<trelString> gone;
    {
        trelFolderSyncScope scope(&owed);
        DeleteAll(m_journal && !m_bJoined ? &gone : nullptr);
    }
    // A deletion lost to a crash leaves a backup beside its table,
    // overwritten by the next; those on the disk need not be looked for
    // again when the journal deletes what is left.
    if (!owed.Flush() && !gone.empty())
        m_journal->MarkBackupsGone(gone);
}

void trelTransactionSet::RemoveCommittedJournal()
{
    // Committed (or never live): the recovery removes a journal left
    // behind, and a folder without one, so removing it needs no sync.
    std::optional<trelFolderSyncScope> noSync;
    if (m_journal->IsCommitted())
        noSync.emplace(nullptr);
    m_journal->Remove();
}

void trelTransactionSet::JoinJournal(trelTransaction& lead)
{
    m_journal = lead.GetSharedJournal();
    m_bJoined = true;
}

void trelTransactionSet::DeleteAll(std::vector<trelString>* gone)
{
    // In the order added: each table deletes its backup as it goes (an
    // owned one here, so that gone learns which backups are no more).
    for (trelMaybeOwned<trelFileData>& fileData : m_arrFileData) {
        trelFileData* table = fileData.Get();
        if (gone && table && fileData.IsOwned() && table->IsBackupCreated() && !table->IsBackupKept() &&
            table->ClearBackup())
            gone->push_back(table->GetBackupPath());
        fileData.Reset();
    }
    m_arrFileData.clear();
    m_nBackedUp = 0;
}

int trelTransactionSet::Add(trelFileData* fileData)
{
    if (!fileData) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTransactionSet::Add() -- Input parameter i_pFileData is NULL.");
        return 0;
    }
    try {
        m_arrFileData.emplace_back(fileData, m_bOwnsFileData);
    } catch (const std::bad_alloc& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelTransactionSet::Add() -- Failed due to memory exception: %.255S",
                        e.what());
        return 0;
    }
    return GetCount();
}

bool trelTransactionSet::Commit(bool deleteAfterCommit)
{
    m_nCommitted = 1;
    m_nBackedUp = 0;
    m_nError = 0;
    // The journal names every table and its backup before the first write;
    // it is removed once the commit or its rollback is complete, and kept
    // for the recovery at the next start when a rollback fails.
    if (!m_bJoined)
        m_journal = std::make_shared<trelTransactionJournal>();
    if (!BeginJournal() || !BackUpTables() || !WriteTables() || !MarkCommitted())
        return false;
    if (deleteAfterCommit) {
        // The tables go whether the set owns them or not.
        for (trelMaybeOwned<trelFileData>& fileData : m_arrFileData)
            fileData.Reset(fileData.Get(), true);
        DeleteAllCommitted();
        if (!m_bJoined && m_journal->DeleteOutsideBackups())
            RemoveCommittedJournal();
    }
    return true;
}

bool trelTransactionSet::BeginJournal()
{
    trelTransactionJournal& journal = *m_journal;
    const trelString folder = trel_GetTransactionsFolder();
    if (folder.empty() || m_arrFileData.empty())
        return true; // no vault root: no journal
    trelWinError e = kWinErrorSuccess;
    if (!journal.IsStarted())
        e = journal.Create(folder);
    else if (!journal.IsOpen())
        e = kWinErrorInvalidParameter; // the operation's journal is gone: its operation is over
    std::vector<trelJournalEntry> entries;
    for (const trelMaybeOwned<trelFileData>& fileData : m_arrFileData) {
        if (e || !fileData)
            break;
        trelJournalEntry entry;
        entry.kind = u"table";
        entry.target = fileData->GetFilePath();
        entry.backup = fileData->GetBackupPath();
        e = trelFileSystem::Exists(entry.target, entry.existed);
        entries.push_back(std::move(entry));
    }
    if (e || !journal.Append(entries)) {
        if (journal.GetLiveCount() == 0)
            journal.Remove();
        m_nError = TREL_ERR_GENERAL;
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelTransactionSet::Commit() -- Transaction failed: its journal could not be written.");
        return false;
    }
    journal.Enter();
    m_bLive = true;
    return true;
}

void trelTransactionSet::FailCommit(std::optional<trelFolderSyncScope>* scope, int upTo)
{
    if (scope) {
        scope->reset();
        (void)m_owed.Flush(); // what the failed attempt changed, before the rollback changes it again
        m_owed.Clear();
    }
    // A restore that fails is reported as its own error.
    m_nError = TREL_ERR_GENERAL;
    if (Rollback(upTo)) {
        if (m_bLive) {
            m_bLive = false;
            m_journal->Leave();
        }
    } else {
        m_nError = TREL_ERR_ROLLBACK_FAILED;
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelTransactionSet::Commit() -- could not roll back: the tables written keep their "
                        u"backups for the recovery at the next start.");
    }
}

bool trelTransactionSet::BackUpTables()
{
    // Journaled, every table is backed up first and the backups made
    // durable together (one barrier before the first table changes), then
    // the tables are written and made durable together (one barrier before
    // the commit mark): their folder syncs, and their data syncs where the
    // barrier syncs the whole file system, are owed to these barriers. A
    // crash between them finds the journal pending, which puts each table
    // back from its backup whatever the disk kept of the new one. A
    // rollback syncs at once.
    std::optional<trelFolderSyncScope> scope;
    if (m_bLive) {
        if (!m_owed.IsCovering())
            (void)m_owed.CoverFileSystemOf(m_journal->GetFolder()); // else folder by folder, data at once
        scope.emplace(&m_owed);
    }
    for (size_t i = 0; i < m_arrFileData.size(); ++i) {
        trelFileData* fileData = m_arrFileData[i].Get();
        const int index = static_cast<int>(i);
        if (!fileData) {
            FailCommit(&scope, index);
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Commit() -- Transaction failed due to null item at position: %d",
                            index);
            return false;
        }
        bool backedUp = false;
        try {
            backedUp = fileData->SetBackup();
        } catch (...) {
            backedUp = false;
        }
        if (!backedUp) {
            FailCommit(&scope, index);
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Commit() -- Transaction failed: Could not Set backup on file: %s",
                            fileData->GetFilePath());
            return false;
        }
        m_nBackedUp = index + 1;
    }
    if (m_bLive) {
        // The backups lie beside the tables, in the folders the tables change.
        if (const trelWinError e = m_owed.Flush()) {
            // The tables are as before: their rollback puts each backup back
            // over it, or leaves it to the recovery with the journal.
            FailCommit(&scope, GetCount());
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Commit() -- Transaction failed: the backups could not be made "
                            u"durable (%d).",
                            static_cast<int>(e));
            return false;
        }
    }
    return true;
}

bool trelTransactionSet::WriteTables()
{
    std::optional<trelFolderSyncScope> scope;
    if (m_bLive)
        scope.emplace(&m_owed, true);
    for (const trelMaybeOwned<trelFileData>& fileData : m_arrFileData) {
        bool written = false;
        try {
            written = fileData->Flush(trelString(), false, false);
        } catch (...) {
            written = false;
        }
        if (!written) {
            // The failed write may have touched its file too: every table
            // backed up is restored.
            FailCommit(&scope, GetCount());
            trel_LogMessage(TREL_LOG_ERRORX, u"trelTransactionSet::Commit() -- Transaction failed: Could not flush %s",
                            fileData->GetFilePath());
            return false;
        }
    }
    if (scope) {
        // Every table on the disk before the commit mark can be.
        scope.reset();
        if (const trelWinError e = m_owed.Flush()) {
            FailCommit(&scope, GetCount());
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Commit() -- Transaction failed: the tables could not be made "
                            u"durable (%d).",
                            static_cast<int>(e));
            return false;
        }
    }
    return true;
}

bool trelTransactionSet::MarkCommitted()
{
    if (m_bJoined) {
        // Final with the transaction's commit, which deletes the backups:
        // until then they stay, whatever becomes of the table objects.
        for (const trelMaybeOwned<trelFileData>& fileData : m_arrFileData)
            fileData->KeepBackup();
    } else if (m_journal->IsOpen() && !m_journal->MarkCommittedOrRemove()) {
        // Committed: a crash from here on only deletes the backups left.
        // Without the mark, a crash would undo what was written (and the
        // journal cannot go instead: the backups beside the tables would be
        // left for good): the commit fails and is rolled back.
        FailCommit(nullptr, GetCount());
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelTransactionSet::Commit() -- Transaction failed: it could not be marked committed.");
        return false;
    }
    return true;
}

bool trelTransactionSet::Rollback(int upTo)
{
    if (!m_nCommitted) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelTransactionSet::Rollback() -- Transaction aborted. Commit() not called.");
        return false;
    }
    // Only tables that this commit backed up have a backup of their own;
    // any other backup file beside a table may be stale.
    const size_t count = std::min(static_cast<size_t>(m_nBackedUp), m_arrFileData.size());
    const size_t n = (upTo < 0 || static_cast<size_t>(upTo) > count) ? count : static_cast<size_t>(upTo);
    if (m_bJoined && m_journal && m_journal->IsUndoStopped() && n > 0) {
        // A newer change of the operation could not be undone: these tables
        // wait for it, and the recovery at the next start restores them
        // after it (they keep their backups).
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelTransactionSet::Rollback() -- Left to the recovery at the next start, after a later "
                        u"change of the operation that could not be undone.");
        return false;
    }
    bool ok = true;
    // Every table is tried, so that one that cannot be restored does not
    // leave the later ones changed.
    for (size_t i = 0; i < n; ++i) {
        trelFileData* fileData = m_arrFileData[i].Get();
        if (!fileData) {
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Rollback() -- Transaction aborted due to NULL object at: %d",
                            static_cast<int>(i));
            ok = false;
            continue;
        }
        bool restored = false;
        try {
            restored = fileData->Rollback();
        } catch (...) {
            restored = false;
        }
        trelFileData::NotifyCacheUpdate(fileData->GetFilePath());
        if (!restored) {
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelTransactionSet::Rollback() -- Transaction aborted. Unable to Rollback: %s",
                            fileData->GetFilePath());
            ok = false;
        }
    }
    // An older change of the operation must not be undone before the table
    // that could not be restored; the journal stays for the next start,
    // and until then the vault's changes are held.
    if (!ok && m_journal && m_journal->IsOpen() && !m_journal->IsCommitted())
        m_journal->StopUndo();
    // Every table this commit wrote is as before: the set holds no change
    // the journal must still undo.
    if (ok && n > 0 && n == count && m_bLive) {
        m_bLive = false;
        m_journal->Leave();
    }
    return ok;
}
