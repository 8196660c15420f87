#include "lifecycle/trelActionFileProperty.h"

#include "datamgr/trelStorageFile.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

namespace {

bool IsMissing(trelWinError e)
{
    return e == kWinErrorFileNotFound || e == kWinErrorPathNotFound;
}

// Whether both names are one file (a rename onto a second name of the same
// file would change nothing and keep both).
bool IsSameFile(trelStringView a, trelStringView b)
{
    trelFileInfo first, second;
    return trelFileSystem::GetInfo(a, first) == kWinErrorSuccess &&
           trelFileSystem::GetInfo(b, second) == kWinErrorSuccess && first.fileId == second.fileId;
}

// Files that are not compound files, that went, or that someone else holds
// open are left alone; any other failure to read one fails the action.
bool IsLeftAlone(int32_t openResult)
{
    return openResult == TREL_STG_E_NOTSTORAGE || openResult == TREL_STG_E_FILENOTFOUND ||
           openResult == TREL_STG_E_PATHNOTFOUND || openResult == TREL_STG_E_SHAREVIOLATION;
}

} // namespace

trelActionFileProperty::trelActionFileProperty(trelStringView path, trelStringView property, trelStringView value,
                                               trelStringView folder)
    : trelActionFileProperty(path, std::vector<Change>{Change{trelString(property), trelString(value), false}}, folder)
{
}

trelActionFileProperty::trelActionFileProperty(trelStringView path, std::vector<Change> changes, trelStringView folder)
    : m_strPath(path), m_changes(std::move(changes)),
      m_strFolder(folder.empty() ? trel_GetTransactionsFolder() : trelString(folder))
{
}

bool trelActionFileProperty::Prepare(trelStringView backupPath, trelJournalEntry& entry)
{
    if (!m_bPerformed)
        m_strBackupPath.assign(backupPath);
    entry.kind = u"copy";
    entry.target = m_strPath;
    entry.backup = m_strBackupPath;
    // The file is never made by this action: a recovery that finds no
    // backup has nothing to undo, and never deletes the file.
    entry.existed = true;
    return true;
}

bool trelActionFileProperty::DropBackup()
{
    const trelWinError code = trelFileSystem::DeleteFile(m_strBackupPath);
    if (code && !IsMissing(code)) {
        m_strError += trel_Format(u" ;Additional Error: DeleteFile(%s) failed: %s (%d)", m_strBackupPath,
                                  trel_GetErrorText(code), code);
        m_bPerformed = true;
        return false;
    }
    m_bPerformed = false;
    return true;
}

bool trelActionFileProperty::Perform()
{
    if (m_bPerformed)
        return true;
    m_bWritten = false;
    if (m_strBackupPath.empty())
        m_strBackupPath = trel_GetTempPath(m_strFolder, u"trelTransact", 6);
    if (m_strBackupPath.empty()) {
        SetError(u"trelActionFileProperty::Perform() -- trel_GetTempPath() failed.", 0);
        return false;
    }
    bool exists = true;
    if (const uint32_t code = trel_ProbePath(m_strPath, exists)) {
        SetError(trel_Format(u"trelActionFileProperty::Perform() -- %s cannot be looked at: %s (%d)", m_strPath,
                             trel_GetErrorText(code), code),
                 code, 50);
        return false;
    }
    if (!exists)
        return true; // nothing to write into
    int64_t modified = 0;
    if (!trel_TryGetFileModifiedTime(m_strPath, modified)) {
        SetError(trel_Format(u"trelActionFileProperty::Perform() -- The time of %s cannot be read.", m_strPath), 0, 50);
        return false;
    }
    trelWinError code = trelFileSystem::CreateHardLink(m_strPath, m_strBackupPath);
    if (code == kWinErrorNotSameDevice)
        code = trelFileSystem::CopyFile(m_strPath, m_strBackupPath, true);
    if (code) {
        SetError(trel_Format(u"trelActionFileProperty::Perform() -- Backup of %s as %s failed: %s (%d)", m_strPath,
                             m_strBackupPath, trel_GetErrorText(code), code),
                 code, 50);
        return false;
    }
    m_bPerformed = true;

    trelStorageFile file;
    if (!file.Open(m_strPath)) {
        const int32_t result = file.GetLastResult();
        DropBackup(); // a backup that stays goes with Undo or DeleteBackup
        if (IsLeftAlone(result))
            return true;
        SetError(trel_Format(u"trelActionFileProperty::Perform() -- %s cannot be read (0x%08X).", m_strPath,
                             static_cast<uint32_t>(result)),
                 0, 50);
        return false;
    }
    bool set = true;
    trelString failed;
    for (const Change& change : m_changes) {
        trelString existing;
        const bool ok = change.remove ? (!file.GetCustomProperty(change.property, existing) ||
                                         file.DeleteCustomProperty(change.property))
                                      : file.SetCustomProperty(change.property, change.value);
        if (!ok) {
            set = false;
            failed = change.property;
            break;
        }
    }
    const int32_t result = file.GetLastResult();
    // Close writes whatever was changed, also after a failed change: the
    // action then fails performed, and Undo puts the old file back.
    const bool closed = file.Close();
    // From here on the new file may be in place even when the write reports
    // a failure (a rename made, its folder's sync failed): Undo looks.
    m_bWritten = true;
    if (!set || !closed) {
        SetError(trel_Format(u"trelActionFileProperty::Perform() -- Writing %s into %s failed (0x%08X).",
                             set ? trelString(u"the properties") : failed, m_strPath,
                             static_cast<uint32_t>(set ? file.GetLastResult() : result)),
                 0, 50);
        return false; // performed: Undo puts the old file back
    }
    if (const trelWinError timeError = trelFileSystem::SetModifiedTime(m_strPath, modified)) {
        SetError(trel_Format(u"trelActionFileProperty::Perform() -- The time of %s cannot be put back: %s (%d)",
                             m_strPath, trel_GetErrorText(timeError), timeError),
                 timeError, 50);
        return false; // performed: Undo puts the old file back
    }
    return true;
}

bool trelActionFileProperty::Undo()
{
    if (!m_bPerformed)
        return true;
    if (!m_bWritten || IsSameFile(m_strBackupPath, m_strPath))
        return DropBackup(); // the file is the old one still
    if (const trelWinError code = trelFileSystem::Move(m_strBackupPath, m_strPath, true)) {
        SetError(trel_Format(u"trelActionFileProperty::Undo() -- Move(%s, %s) failed: %s (%d)", m_strBackupPath,
                             m_strPath, trel_GetErrorText(code), code),
                 code, 50);
        return false;
    }
    m_bWritten = false;
    m_bPerformed = false;
    return true;
}

bool trelActionFileProperty::DeleteBackup()
{
    if (!m_bPerformed)
        return true;
    if (!DropBackup()) {
        SetError(trel_Format(u"trelActionFileProperty::DeleteBackup() -- %s stays.", m_strBackupPath), 0);
        m_bPerformed = false; // the change is final all the same
        return false;
    }
    return true;
}
