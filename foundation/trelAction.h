#pragma once
// An undoable change of the vault's files. An operation that changes several
// files at once expresses each change as an action and hands the actions to
// a transaction, which performs them in order and undoes the performed ones
// in reverse when one fails.
//
// Perform, Undo and DeleteBackup return true for success and false for
// failure, and leave the failure in the error text, system error code and
// error kind. They never throw. Undo and DeleteBackup act only on an action
// that was performed and not yet undone, so a second Undo, or DeleteBackup
// after Undo, does nothing. DeleteBackup makes the change final: Undo after
// it does nothing either.
//
// An action whose Perform fails but leaves a change behind that it could not
// take back reports itself performed (IsPerformed), so that Undo can finish
// the work; the transaction undoes such an action with the others.
#include "foundation/trelTransactionJournal.h"
#include "platform/trelString.h"

#include <cstdint>

class trelAction {
public:
    trelAction() = default;
    virtual ~trelAction() = default;
    trelAction(const trelAction&) = delete;
    trelAction& operator=(const trelAction&) = delete;

    // Inside a journaled transaction, before Perform: the action takes the
    // backup path given (when it makes a backup) and describes its change
    // for the journal. False for an action that cannot be journaled (the
    // default): its transaction then runs without a journal.
    virtual bool Prepare(trelStringView backupPath, trelJournalEntry& entry)
    {
        (void)backupPath;
        (void)entry;
        return false;
    }

    virtual bool Perform() = 0;
    virtual bool Undo() = 0;
    virtual bool DeleteBackup() = 0;

    // Copies the error text and system error code out; returns the error kind.
    int GetError(trelString& text, uint32_t& code) const;
    // Whether the action's change is in place (and Undo has work to do).
    bool IsPerformed() const { return m_bPerformed; }

protected:
    // Records a failure: its text, system code and, when given, its kind.
    void SetError(trelString text, uint32_t code);
    void SetError(trelString text, uint32_t code, int kind);

    trelString m_strError;
    uint32_t m_dwSystemError = 0;
    int m_nErrorKind = 0;
    bool m_bPerformed = false;
};

// Whether an entry is at the path: 0 with exists set or cleared, or the
// system error when that cannot be told; exists is then set, so that a
// caller never takes an entry it could not see for a missing one.
uint32_t trel_ProbePath(trelStringView path, bool& exists);

// The error kind of a system error code: 0 for success, 5 for a full disk,
// 1 for everything else.
int trel_GetErrorKind(uint32_t code);
