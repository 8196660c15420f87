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
        // The folder was copied but the source could not be deleted whole:
        // put the source back as it was, or leave the work to Undo.
        m_dwSystemError = code;
        m_move.Back();
    }
    m_bPerformed = m_move.GetState() != trelEntryMove::State::AtSource;
    return false;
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
    // A remainder left at either side keeps the action performed, so that a
    // later Undo can finish.
    m_bPerformed = m_move.GetState() != trelEntryMove::State::AtSource;
    return false;
}

bool trelActionMoveFile::DeleteBackup()
{
    m_bPerformed = false;
    return true;
}
