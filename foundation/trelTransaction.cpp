#include "foundation/trelTransaction.h"

#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"

trelTransaction::~trelTransaction()
{
    // Nothing performed (or all undone): the journal has nothing to tell.
    RemoveJournalWhenNothingIsLeft();
}

bool trelTransaction::BeginJournal()
{
    if (m_bJournalBegun)
        return true;
    m_bJournalBegun = true;
    const trelString folder = trel_GetTransactionsFolder();
    if (folder.empty() || m_arrActions.empty() || !trelFileSystem::IsDirectory(folder))
        return true; // no transactions folder: no journal
    auto journal = std::make_unique<trelTransactionJournal>();
    if (!journal->Create(folder)) {
        m_strError = u"trelTransaction::Perform() -- The transaction's journal could not be made.";
        m_nErrorKind = 1;
        return false;
    }
    std::vector<trelJournalEntry> entries;
    bool journaled = true;
    for (size_t i = 0; i < m_arrActions.size(); ++i) {
        trelJournalEntry entry;
        if (!m_arrActions[i]->Prepare(journal->BackupPath(i), entry))
            journaled = false; // an action of another kind: no journal, the folder still holds the backups
        entries.push_back(std::move(entry));
    }
    if (journaled && !journal->Write(entries)) {
        m_strError = u"trelTransaction::Perform() -- The transaction's journal could not be written.";
        m_nErrorKind = 1;
        m_journal = std::move(journal);
        m_journal->Remove();
        m_journal.reset();
        return false;
    }
    m_journal = std::move(journal);
    return true;
}

void trelTransaction::RemoveJournalWhenNothingIsLeft()
{
    if (!m_journal)
        return;
    for (const auto& action : m_arrActions)
        if (action->IsPerformed())
            return;
    m_journal->Remove();
    m_journal.reset();
}

bool trelTransaction::AddAction(trelAction* action)
{
    if (!action)
        return false;
    m_arrActions.emplace_back(action);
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
    for (size_t i = 0; i < m_arrActions.size(); ++i) {
        trelAction& action = *m_arrActions[i];
        bool done = false;
        try {
            done = action.Perform();
        } catch (...) {
            // Actions report through their result; should one throw all the
            // same, the vault is put back before the exception goes on.
            m_nFailedIndex = static_cast<int>(i);
            RecordError(action);
            if (undoOnFailure)
                Undo(static_cast<int>(i) + 1);
            throw;
        }
        if (!done) {
            m_nFailedIndex = static_cast<int>(i);
            RecordError(action);
            // Actions that were never performed ignore Undo, so the failing
            // one is undone only when it left a change behind.
            if (undoOnFailure)
                Undo(static_cast<int>(i) + 1);
            return false;
        }
    }
    if (deleteBackupsOnSuccess)
        DeleteBackups();
    return true;
}

bool trelTransaction::Undo(int upTo)
{
    const int count = static_cast<int>(m_arrActions.size());
    // Any value outside 0..count (-2, and -1 after a transaction that
    // succeeded) means every action: those that were not performed ignore it.
    const int n = (upTo >= 0 && upTo <= count) ? upTo : count;
    bool ok = true;
    for (int i = n - 1; i >= 0; --i) {
        trelAction& action = *m_arrActions[static_cast<size_t>(i)];
        if (!action.Undo()) {
            RecordError(action);
            ok = false;
        }
    }
    if (ok)
        RemoveJournalWhenNothingIsLeft();
    return ok;
}

bool trelTransaction::DeleteBackups()
{
    // Committed before any backup goes: a crash from here on must not undo
    // a transaction whose backups are partly gone. When the mark cannot be
    // written, the journal goes instead.
    if (m_journal && !m_journal->MarkCommitted()) {
        m_journal->Remove();
        m_journal.reset();
    }
    for (auto& action : m_arrActions)
        action->DeleteBackup();
    if (m_journal) {
        m_journal->Remove();
        m_journal.reset();
    }
    return true;
}

int trelTransaction::GetError(trelString& text, uint32_t& code) const
{
    text = m_strError;
    code = m_dwSystemError;
    return m_nErrorKind;
}

trelError trelTransaction::MakeError() const { return trelError(TREL_ERR_ACTION_FAILED, m_strError); }
