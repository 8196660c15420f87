#include "foundation/trelActionFileData.h"

#include "foundation/trelFileData.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

trelActionFileData::trelActionFileData(trelFileData* table, trelStringView folder, trelStringView targetPath)
    : m_pFileData(table), m_strFolder(folder.empty() ? trel_GetTransactionsFolder() : trelString(folder)),
      m_strTargetPath(targetPath)
{
}

bool trelActionFileData::Perform()
{
    if (m_bPerformed)
        return true;
    m_bBackedUp = false;
    if (!m_pFileData) {
        SetError(u"trelActionFileData::Perform() -- m_pFileData == NULL.", m_dwSystemError);
        return false;
    }
    if (m_strBackupPath.empty())
        m_strBackupPath = trel_GetTempPath(m_strFolder, u"trelTransact", 6);
    if (m_strBackupPath.empty()) {
        SetError(u"trelActionFileData::Perform() -- trel_GetTempPath() failed.", m_dwSystemError);
        return false;
    }
    m_strTargetInUse = m_strTargetPath.empty() ? m_pFileData->GetFilePath() : m_strTargetPath;
    if (m_bLinkedEarly && m_strLinkedTarget != m_strTargetInUse) {
        // The table's path changed since: that link backs up another file.
        uint32_t error = 0;
        m_bLinkedEarly = !trel_DeleteDirectory(m_strBackupPath, error);
        if (m_bLinkedEarly) {
            SetError(trel_Format(u"trelActionFileData::Perform() -- DeleteFile(%s) failed with: %s (%d)",
                                 m_strBackupPath, trel_GetErrorText(error), error),
                     error, 50);
            return false;
        }
    }
    // A file that cannot be told to be missing is backed up: the copy then
    // gives the answer, and nothing is ever written over an unsaved file.
    bool exists = true;
    if (m_bLinkedEarly) {
        // Linked when the journal was prepared, and durable with it: the
        // target needs no look.
        m_bBackedUp = true;
    } else if (trel_ProbePath(m_strTargetInUse, exists); exists) {
        m_bBackedUp = true;
        // Never over an entry at the backup path: it is another's backup when
        // the name was not free after all. A copy is whole or not there.
        uint32_t code = trelFileSystem::CopyFile(m_strTargetInUse, m_strBackupPath, true);
        if (code) {
            SetError(trel_Format(u"trelActionFileData::Perform() -- CopyFile(%s, %s) failed with: %s (%d)",
                                 m_strTargetInUse, m_strBackupPath, trel_GetErrorText(code), code),
                     code, 50);
            return false;
        }
        // In a journaled operation the backup is on the disk before the
        // table changes.
        if ((code = trelFolderSyncScope::SyncNowIfOwed(m_strBackupPath))) {
            SetError(trel_Format(u"trelActionFileData::Perform() -- The backup %s could not be made durable: %s (%d)",
                                 m_strBackupPath, trel_GetErrorText(code), code),
                     code, 50);
            (void)trelFileSystem::DeleteFile(m_strBackupPath);
            return false;
        }
    }
    bool written = false;
    try {
        written = m_pFileData->Flush(m_strTargetInUse, false, false);
    } catch (...) {
        written = false;
    }
    if (written) {
        m_bPerformed = true;
        return true;
    }
    SetError(trel_Format(u"trelActionFileData::Perform() -- m_pFileData->Flush(%s)", m_strTargetInUse), 0);
    RestoreAfterFailedWrite();
    return false;
}

bool trelActionFileData::Prepare(trelStringView backupPath, trelJournalEntry& entry)
{
    if (!m_pFileData)
        return false;
    if (!m_bPerformed)
        m_strBackupPath.assign(backupPath);
    entry.kind = u"table";
    entry.target = m_strTargetPath.empty() ? m_pFileData->GetFilePath() : m_strTargetPath;
    entry.backup = m_strBackupPath;
    trel_ProbePath(entry.target, entry.existed);
    // The backup of a table that is there is a second name of the old file,
    // linked now, before the journal naming it is written: the journal's
    // folder sync makes both durable. The write replaces the table by a
    // rename (a new file), never in place, so the old bytes stay whole under
    // the backup's name. (A crash before the journal leaves a folder
    // without one, which the recovery removes.) Where no link can be made
    // (another file system), Perform copies it.
    if (entry.existed && !m_bPerformed && !m_bLinkedEarly && !m_strBackupPath.empty()) {
        m_bLinkedEarly = trelFileSystem::CreateHardLink(entry.target, m_strBackupPath) == 0;
        m_strLinkedTarget = entry.target;
    }
    return true;
}

// Puts a linked backup back over the target as a copied one is (whole at
// once), then deletes it. When the table was never replaced both names are
// still the same file: there is nothing to put back. 0 or the error.
uint32_t trelActionFileData::RestoreLinkedBackup()
{
    trelFileInfo target, backup;
    const bool same = trelFileSystem::GetInfo(m_strTargetInUse, target) == 0 &&
                      trelFileSystem::GetInfo(m_strBackupPath, backup) == 0 && target.fileId == backup.fileId &&
                      !target.isDirectory;
    if (!same)
        if (uint32_t code = trelFileSystem::CopyFile(m_strBackupPath, m_strTargetInUse, false))
            return code;
    uint32_t error = 0;
    if (!trel_DeleteDirectory(m_strBackupPath, error))
        return error;
    m_bLinkedEarly = false;
    return 0;
}

void trelActionFileData::RestoreAfterFailedWrite()
{
    if (m_bLinkedEarly) {
        if (uint32_t code = RestoreLinkedBackup()) {
            m_dwSystemError = code;
            m_strError += trel_Format(u" ;Additional Error: CopyFile(%s, %s) --> restore failed: %s (%d)",
                                      m_strBackupPath, m_strTargetInUse, trel_GetErrorText(code), code);
            m_bPerformed = true;
        }
    } else if (m_bBackedUp) {
        if (uint32_t code = trelFileSystem::CopyFile(m_strBackupPath, m_strTargetInUse, false)) {
            m_dwSystemError = code;
            m_strError += trel_Format(u" ;Additional Error: CopyFile(%s, %s) --> restore failed: %s (%d)",
                                      m_strBackupPath, m_strTargetInUse, trel_GetErrorText(code), code);
            m_bPerformed = true;
        } else {
            uint32_t error = 0;
            m_bPerformed = !trel_DeleteDirectory(m_strBackupPath, error);
        }
    } else {
        // A new file that could not be written whole is removed; there is no
        // backup to restore.
        uint32_t code = trelFileSystem::DeleteFile(m_strTargetInUse);
        if (code != 0 && code != kWinErrorFileNotFound && code != kWinErrorPathNotFound) {
            m_dwSystemError = code;
            m_strError += trel_Format(u" ;Additional Error: DeleteFile(%s) --> restore failed: %s (%d)",
                                      m_strTargetInUse, trel_GetErrorText(code), code);
            m_bPerformed = true;
        }
    }
    trelFileData::NotifyCacheUpdate(m_strTargetInUse);
}

bool trelActionFileData::Undo()
{
    if (!m_bPerformed)
        return true;
    if (m_bLinkedEarly) {
        const uint32_t code = RestoreLinkedBackup();
        trelFileData::NotifyCacheUpdate(m_strTargetInUse);
        if (code) {
            SetError(trel_Format(u"trelActionFileData::Undo() -- CopyFile(%s, %s) failed: %s (%d)", m_strBackupPath,
                                 m_strTargetInUse, trel_GetErrorText(code), code),
                     code, 50);
            return false;
        }
    } else if (m_bBackedUp) {
        if (uint32_t code = trelFileSystem::CopyFile(m_strBackupPath, m_strTargetInUse, false)) {
            SetError(trel_Format(u"trelActionFileData::Undo() -- CopyFile(%s, %s) failed: %s (%d)", m_strBackupPath,
                                 m_strTargetInUse, trel_GetErrorText(code), code),
                     code, 50);
            return false;
        }
        trelFileData::NotifyCacheUpdate(m_strTargetInUse);
        uint32_t error = 0;
        if (!trel_DeleteDirectory(m_strBackupPath, error)) {
            SetError(trel_Format(u"trelActionFileData::Undo() -- trel_DeleteDirectory(%s) failed with: %s (%d)",
                                 m_strBackupPath, trel_GetErrorText(error), error),
                     error);
            return false;
        }
    } else {
        uint32_t code = trelFileSystem::DeleteFile(m_strTargetInUse);
        if (code != 0 && code != kWinErrorFileNotFound) {
            SetError(trel_Format(u"trelActionFileData::Undo() -- DeleteFile(%s) returned error: %s (%d)",
                                 m_strTargetInUse, trel_GetErrorText(code), code),
                     code);
            return false;
        }
        trelFileData::NotifyCacheUpdate(m_strTargetInUse);
    }
    m_bPerformed = false;
    return true;
}

bool trelActionFileData::DeleteBackup()
{
    if (!m_bPerformed)
        return true;
    m_bPerformed = false;
    m_bLinkedEarly = false;
    if (!m_bBackedUp)
        return true;
    // The backup is a file (a second name of the old table, or its copy),
    // deleted as one; the message keeps the words the log has always had.
    if (const uint32_t error = trelFileSystem::DeleteFile(m_strBackupPath)) {
        SetError(trel_Format(u"trelActionFileData::DeleteBackup() -- trel_DeleteDirectory(%s) failed with: %s (%d)",
                             m_strBackupPath, trel_GetErrorText(error), error),
                 error);
        return false;
    }
    return true;
}
