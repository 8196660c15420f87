#include "foundation/trelActionMoveFile.h"

#include "foundation/trelErrorText.h"
#include "platform/trelFormat.h"

trelActionMoveFile::trelActionMoveFile(trelStringView sourcePath, trelStringView destinationPath)
    : m_strSource(sourcePath), m_strDestination(destinationPath), m_move(m_strSource, m_strDestination)
{
}

bool trelActionMoveFile::Perform()
{
    if (m_bPerformed)
        return true;
    uint32_t code = m_move.Forward();
    if (code == 0) {
        m_bPerformed = true;
        return true;
    }
    if (m_move.MoveFailed()) {
        SetError(trel_Format(u"trelActionMoveFile::Perform() -- MoveFile(%s, %s) error: %s (%d)", m_strSource,
                             m_strDestination, trel_GetErrorText(code), code),
                 code, 50);
    } else {
        // The folder was copied but the source could not be deleted whole.
        m_dwSystemError = code;
    }
    // A move that stopped half way is put back as it was; what cannot be put
    // back yet is left to Undo.
    if (m_move.GetState() == trelEntryMove::State::Split)
        m_move.Back();
    m_bPerformed = m_move.GetState() != trelEntryMove::State::AtSource;
    return false;
}

bool trelActionMoveFile::Prepare(trelStringView, trelJournalEntry& entry)
{
    entry.kind = u"move";
    entry.target = m_strSource;
    entry.backup = m_strDestination;
    trel_ProbePath(m_strSource, entry.existed);
    return true;
}

bool trelActionMoveFile::Undo()
{
    if (!m_bPerformed)
        return true;
    uint32_t code = m_move.Back();
    if (code == 0) {
        m_bPerformed = false;
        return true;
    }
    if (m_move.MoveFailed()) {
        SetError(trel_Format(u"trelActionMoveFile::Undo() -- MoveFile(%s, %s) error: %s (%d)", m_strSource,
                             m_strDestination, trel_GetErrorText(code), code),
                 code, 50);
    } else {
        m_dwSystemError = code;
    }
    // An entry left in parts keeps the action performed, so that a later
    // Undo can finish.
    m_bPerformed = m_move.GetState() != trelEntryMove::State::AtSource;
    return false;
}

bool trelActionMoveFile::DeleteBackup()
{
    m_bPerformed = false;
    return true;
}
