// The projects' latest-copy folders, made and removed when the vault's
// setting for them is switched.
#include "datamgr/trelDataManager.h"

#include "foundation/trelFS.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelDiskSpace.h"
#include "platform/trelFileSystem.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <utility>
#include <vector>

namespace {

// The code CreateLatestFolders returns when the copies would not fit. The tests expect 5 for this
// case.
constexpr int kNotEnoughDiskSpace = 5;
// Added to each copy's file size as the room that copy is counted to need. One 7-byte revision
// needs 7 + 65536 = 65543 bytes free.
constexpr uint64_t kSpacePerCopy = 0x10000;

// Appends "\latest" to the project's folder. It gives an empty string when the project folder is
// empty, and both callers skip such projects.
trelString LatestFolder(trelStringView project)
{
    const trelString folder = trelFS::GetProjectFolder(project);
    return folder.empty() ? trelString() : folder + u"\\latest";
}

} // namespace

// Removes each project's existing latest folder. A failed delete is logged and the loop goes on to
// the other projects. Returns false when there is no object manager or any delete failed.
// Otherwise it returns true, which includes the case where no folder existed at all.
bool trelDataManager::DeleteLatestFolders()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return false;
    trelStringArray projects;
    om->GetProjects(projects);
    bool all = true;
    for (const trelString& project : projects) {
        const trelString latest = LatestFolder(project);
        // A project with no folder path, or whose latest folder is already gone, does not count as
        // a failure.
        if (latest.empty() || !trelFileSystem::Exists(latest))
            continue;
        const trelWinError e = trelFileSystem::DeleteTree(latest);
        if (e != kWinErrorSuccess) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::DeleteLatestFolders() -- Errors in deleting directory: %s. "
                            u"GetLastError() returns: %d",
                            latest, static_cast<int>(e));
            all = false;
        }
    }
    return all;
}

// Works in two passes. The first pass only reads: it gathers every folder and every source/target
// pair and adds up the space they need. Only when that total fits does the second pass make
// folders and copy files. A shortfall returns kNotEnoughDiskSpace with nothing written. Failed
// creates or copies in the second pass are logged but still end in success.
trelResult trelDataManager::CreateLatestFolders()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return trelResult(false, 0); // no vault to fill: nothing done, no code
    uint64_t freeSpace = 0;
    (void)trel_GetFreeDiskSpace(trel_GetVaultRoot(), freeSpace); // unreadable: 0 bytes free

    trelStringArray projects;
    om->GetProjects(projects);
    std::vector<trelString> folders;
    std::vector<std::pair<trelString, trelString>> copies;
    uint64_t needed = 0;
    for (const trelString& project : projects) {
        const trelString latest = LatestFolder(project);
        if (latest.empty())
            continue;
        // The folder is queued before the tree info is read. A project whose tree info fails, or
        // has no rows, still gets an empty latest folder.
        folders.push_back(latest);
        std::unique_ptr<trelTreeInfoData> treeInfo(GetTreeInfoData(project));
        if (!treeInfo) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::CreateLatestFolders() -- Unable to access treeinfo for project: %s",
                            project);
            continue;
        }
        // Cell 0 holds the document name and cell 3 its revision label. The test table row
        // "part.prt 1 Desc A" gives part.prt and A.
        for (int row = 0; row < treeInfo->GetRowCount(); ++row) {
            const trelString document = treeInfo->GetCellString(row, 0);
            const trelString revision = treeInfo->GetCellString(row, 3);
            const trelString source = trelFS::GetRevFilePath(document, revision, project);
            const trelString target = trelFS::GetLatestFilePath(project, document);
            trelFile file;
            // Opening the revision file tests that it can be read. An empty source or target path
            // is treated as file-not-found, so it is logged and skipped like an unreadable file.
            const trelWinError e =
                source.empty() || target.empty() ? kWinErrorFileNotFound : file.Open(source, trelFile::ModeRead);
            trelFileInfo info;
            // A revision that cannot be opened, or whose size cannot be read, is left out of the
            // copies and adds nothing to needed.
            if (e != kWinErrorSuccess || trelFileSystem::GetInfo(source, info) != kWinErrorSuccess) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelDataManager::CreateLatestFolders() -- Unable to get file handle: %s. "
                                u"GetLastError() returns: %d",
                                source, static_cast<int>(e));
                continue;
            }
            copies.emplace_back(source, target);
            // For the 7-byte part.prt alone, needed becomes 7 + 65536 = 65543.
            needed += info.size + kSpacePerCopy;
        }
    }
    // The test is strictly greater-than, so free space exactly equal to the need is enough. For
    // example, 65543 free against 65543 needed proceeds.
    if (needed > freeSpace) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelDataManager::CreateLatestFolders() -- Not enough disk space.");
        return kNotEnoughDiskSpace;
    }
    for (const trelString& folder : folders) {
        // A folder that is already a directory is kept as it is, along with its contents.
        if (trelFileSystem::IsDirectory(folder))
            continue;
        const trelWinError e = trelFileSystem::CreateDirectory(folder);
        if (e != kWinErrorSuccess)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::CreateLatestFolders() -- Failed to create directory: %s, "
                            u"GetLastError(): %d",
                            folder, static_cast<int>(e));
    }
    for (const auto& [source, target] : copies) {
        // Each copy is tried even after an earlier one failed. A failure is only logged and does
        // not change the returned result.
        const trelWinError e = trelFileSystem::CopyFile(source, target, false);
        if (e != kWinErrorSuccess)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::CreateLatestFolders() -- Could not copy: %s to %s. GetLastError() "
                            u"returns: %d",
                            source, target, static_cast<int>(e));
    }
    return trelResult();
}
