#include "foundation/trelActionDeleteFile.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

trelActionDeleteFile::trelActionDeleteFile(trelStringView path, trelStringView folder)
    : m_strPath(path), m_strFolder(folder.empty() ? trel_GetTransactionsFolder() : trelString(folder))
{
}

bool trelActionDeleteFile::Perform()
{
    if (m_bPerformed)
        return true;
    if (m_strBackupPath.empty())
        m_strBackupPath = trel_GetTempPath(m_strFolder, u"trelTransact", 6);
    if (m_strBackupPath.empty())
        return false;
    m_move = std::make_unique<trelEntryMove>(m_strPath, m_strBackupPath);
    uint32_t code = m_move->Forward();
    if (code == 0) {
        m_bPerformed = true;
        return true;
    }
    if (m_move->MoveFailed()) {
        SetError(trel_Format(u"trelActionDeleteFile::Perform() -- MoveFile(%s, %s) failed with: %s (%d)", m_strPath,
                             m_strBackupPath, trel_GetErrorText(code), code),
                 code);
    } else {
        // The folder was copied to the backup but could not be deleted whole.
        m_dwSystemError = code;
    }
    // A move that stopped half way is put back as it was; what cannot be put
    // back yet is left to Undo. (Nothing else at the backup path is touched:
    // the name may have been taken after all.)
    if (m_move->GetState() == trelEntryMove::State::Split)
        m_move->Back();
    m_bPerformed = m_move->GetState() != trelEntryMove::State::AtSource;
    return false;
}

bool trelActionDeleteFile::Prepare(trelStringView backupPath, trelJournalEntry& entry)
{
    if (!m_bPerformed)
        m_strBackupPath.assign(backupPath);
    entry.kind = u"delete";
    entry.target = m_strPath;
    entry.backup = m_strBackupPath;
    trel_ProbePath(m_strPath, entry.existed);
    return true;
}

bool trelActionDeleteFile::Undo()
{
    if (!m_bPerformed)
        return true;
    uint32_t code = m_move->Back();
    if (code == 0) {
        m_bPerformed = false;
        return true;
    }
    SetError(trel_Format(u"trelActionDeleteFile::Undo() MoveFile(%s, %s) returned: %s (%d)", m_strBackupPath, m_strPath,
                         trel_GetErrorText(code), code),
             code, 50);
    m_bPerformed = m_move->GetState() != trelEntryMove::State::AtSource;
    return false;
}

bool trelActionDeleteFile::DeleteBackup()
{
    if (!m_bPerformed)
        return true;
    // From here on the deletion is final: Undo must never bring back a
    // backup that is partly deleted.
    m_bPerformed = false;
    uint32_t error = 0;
    return trel_DeleteDirectory(m_strBackupPath, error);
}
