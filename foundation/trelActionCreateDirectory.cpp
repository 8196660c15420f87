/*
 * Creates a single folder as an undoable action and describes it for a transaction's journal.
 * Perform marks the action performed only when the folder was created, so Undo removes only a
 * folder this action made. DeleteBackup just clears that mark, which makes the folder final.
 */
#include "foundation/trelActionCreateDirectory.h"

#include "foundation/trelErrorText.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

trelActionCreateDirectory::trelActionCreateDirectory(trelStringView path) : m_strPath(path) {}

bool trelActionCreateDirectory::Perform()
{
    if (m_bPerformed)
        return true;
    // An empty path fails without recording any error text or code.
    if (m_strPath.empty())
        return false;
    if (uint32_t code = trelFileSystem::CreateDirectory(m_strPath)) {
        SetError(trel_Format(u"Could not create directory: %s; %s (%d)", m_strPath, trel_GetErrorText(code), code),
                 code, 1);
        m_bPerformed = false;
        return false;
    }
    m_bPerformed = true;
    return true;
}

bool trelActionCreateDirectory::Prepare(trelStringView, trelJournalEntry& entry)
{
    entry.kind = u"folder";
    entry.target = m_strPath;
    trel_ProbePath(m_strPath, entry.existed);
    // An empty path cannot be journaled, so its transaction runs without a journal.
    return !m_strPath.empty();
}

bool trelActionCreateDirectory::Undo()
{
    if (!m_bPerformed)
        return true;
    if (uint32_t code = trelFileSystem::RemoveDirectory(m_strPath)) {
        SetError(trel_Format(u"Undo: Could not remove created directory: %s. Reason: %s (%d)", m_strPath,
                             trel_GetErrorText(code), code),
                 code, 1);
        return false;
    }
    m_bPerformed = false;
    return true;
}

bool trelActionCreateDirectory::DeleteBackup()
{
    m_bPerformed = false;
    return true;
}
