#include "foundation/trelTransaction.h"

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
    return ok;
}

bool trelTransaction::DeleteBackups()
{
    for (auto& action : m_arrActions)
        action->DeleteBackup();
    return true;
}

int trelTransaction::GetError(trelString& text, uint32_t& code) const
{
    text = m_strError;
    code = m_dwSystemError;
    return m_nErrorKind;
}

trelError trelTransaction::MakeError() const { return trelError(TREL_ERR_ACTION_FAILED, m_strError); }
