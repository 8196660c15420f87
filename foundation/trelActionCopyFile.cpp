#include "foundation/trelActionCopyFile.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

trelActionCopyFile::trelActionCopyFile(trelStringView sourcePath, trelStringView targetPath, trelStringView folder)
    : m_strSource(sourcePath), m_strTarget(targetPath),
      m_strFolder(folder.empty() ? trel_GetTransactionsFolder() : trelString(folder))
{
}

bool trelActionCopyFile::Perform()
{
    if (m_bPerformed)
        return true;
    // When it cannot be told whether the target exists, moving it aside
    // gives the answer.
    bool exists = true;
    trel_ProbePath(m_strTarget, exists);
    m_bTargetExisted = false;
    if (m_bLinkedEarly) {
        // The old target has a second name at the backup path, linked when
        // the journal was prepared and durable with it: its own name goes,
        // and the copy takes its place.
        const uint32_t code = exists ? trelFileSystem::DeleteFile(m_strTarget) : kWinErrorFileNotFound;
        if (code == kWinErrorFileNotFound || code == kWinErrorPathNotFound) {
            // Gone since: the link backs up nothing that is there.
            if (const uint32_t e = trelFileSystem::DeleteFile(m_strBackupPath)) {
                SetError(trel_Format(u"trelActionCopyFile::Perform() -- DeleteFile(%s) failed with: %s (%d)",
                                     m_strBackupPath, trel_GetErrorText(e), e),
                         e, trel_GetErrorKind(e));
                return false;
            }
            m_bLinkedEarly = false;
        } else if (code) {
            SetError(trel_Format(u"trelActionCopyFile::Perform() -- DeleteFile(%s) failed with: %s (%d)", m_strTarget,
                                 trel_GetErrorText(code), code),
                     code, trel_GetErrorKind(code));
            return false;
        } else {
            m_bTargetExisted = true;
        }
    } else if (exists) {
        m_bTargetExisted = true;
        if (m_strBackupPath.empty())
            m_strBackupPath = trel_GetTempPath(m_strFolder, u"trelTransact", 6);
        if (m_strBackupPath.empty()) {
            SetError(trel_Format(u"trelActionCopyFile::Perform() -- trel_GetTempPath(%s), failed.", m_strFolder), 1, 1);
            return false;
        }
        if (uint32_t code = trelFileSystem::Move(m_strTarget, m_strBackupPath, false)) {
            SetError(trel_Format(u"trelActionCopyFile::Perform() -- MoveFile(%s, %s) failed with: %s (%d)", m_strTarget,
                                 m_strBackupPath, trel_GetErrorText(code), code),
                     code, trel_GetErrorKind(code));
            return false;
        }
        // In a journaled operation the old file is on the disk under the
        // backup's name before the copy takes its place.
        if (uint32_t code = trelFolderSyncScope::SyncNowIfOwed(m_strBackupPath)) {
            SetError(trel_Format(u"trelActionCopyFile::Perform() -- The backup %s could not be made durable: %s (%d)",
                                 m_strBackupPath, trel_GetErrorText(code), code),
                     code, trel_GetErrorKind(code));
            m_bPerformed = trelFileSystem::Move(m_strBackupPath, m_strTarget, true) != 0;
            return false;
        }
    }
    // The target is free now; a copy that finds something there after all
    // fails rather than overwrite it. A copy made ahead becomes the target
    // by a second name (which nothing is ever written through).
    uint32_t code = kWinErrorFileNotFound;
    if (!m_strPrepared.empty())
        code = trelFileSystem::CreateHardLink(m_strPrepared, m_strTarget);
    if (code != 0 && code != kWinErrorFileExists)
        code = trelFileSystem::CopyFile(m_strSource, m_strTarget, true);
    if (code == 0) {
        m_bPerformed = true;
        return true;
    }
    SetError(trel_Format(u"trelActionCopyFile::Perform() -- CopyFile(%s, %s) failed with: %s (%d)", m_strSource,
                         m_strTarget, trel_GetErrorText(code), code),
             code, trel_GetErrorKind(code));
    // Put the old target back (over whatever the copy left), or remove what
    // the copy made; when that fails too, Undo finishes the work.
    uint32_t restore = 0;
    if (m_bTargetExisted) {
        restore = trelFileSystem::Move(m_strBackupPath, m_strTarget, true);
    } else if (code != kWinErrorFileExists) {
        restore = trelFileSystem::DeleteFile(m_strTarget);
        if (restore == kWinErrorFileNotFound || restore == kWinErrorPathNotFound)
            restore = 0;
    }
    m_bPerformed = restore != 0;
    return false;
}

bool trelActionCopyFile::Prepare(trelStringView backupPath, trelJournalEntry& entry)
{
    if (!m_bPerformed)
        m_strBackupPath.assign(backupPath);
    entry.kind = u"copy";
    entry.target = m_strTarget;
    entry.backup = m_strBackupPath;
    trel_ProbePath(m_strTarget, entry.existed);
    // The backup of a target that is there is a second name of the old
    // file, linked now, before the journal naming it is written: the
    // journal's folder sync makes both durable, and Perform only takes the
    // target's name away. (The copy makes a new file; the old bytes stay
    // whole under the backup's name. Until Perform, both names are one
    // file, which the recovery's move back leaves as it is.) Where no link
    // can be made (a folder, another file system), Perform moves it.
    if (entry.existed && !m_bPerformed && !m_bLinkedEarly && !m_strBackupPath.empty())
        m_bLinkedEarly = trelFileSystem::CreateHardLink(m_strTarget, m_strBackupPath) == 0;
    return true;
}

bool trelActionCopyFile::Undo()
{
    if (!m_bPerformed)
        return true;
    if (m_bTargetExisted) {
        if (uint32_t code = trelFileSystem::CopyFile(m_strBackupPath, m_strTarget, false)) {
            SetError(trel_Format(u"trelActionCopyFile::Undo() -- CopyFile(%s, %s) failed with: %s (%d)",
                                 m_strBackupPath, m_strTarget, trel_GetErrorText(code), code),
                     code);
            return false;
        }
        if (uint32_t code = trelFileSystem::DeleteFile(m_strBackupPath)) {
            SetError(trel_Format(u"trelActionCopyFile::Undo() -- DeleteFile(%s) failed with: %s (%d)", m_strBackupPath,
                                 trel_GetErrorText(code), code),
                     code);
            return false;
        }
    } else {
        uint32_t code = trelFileSystem::DeleteFile(m_strTarget);
        if (code != 0 && code != kWinErrorFileNotFound) {
            SetError(
                trel_Format(
                    u"trelActionCopyFile()::Undo() -- (Dest file does not exist) DeleteFile(%s) failed with: %s (%d)",
                    m_strTarget, trel_GetErrorText(code), code),
                code);
            return false;
        }
    }
    m_bPerformed = false;
    return true;
}

bool trelActionCopyFile::DeleteBackup()
{
    if (!m_bPerformed)
        return true;
    m_bPerformed = false;
    if (!m_bTargetExisted)
        return true;
    if (uint32_t code = trelFileSystem::DeleteFile(m_strBackupPath)) {
        SetError(trel_Format(u"trelActionCopyFile::DeleteBackup() -- DeleteFile(%s) failed with: %s (%d)",
                             m_strBackupPath, trel_GetErrorText(code), code),
                 code);
        return false;
    }
    return true;
}
