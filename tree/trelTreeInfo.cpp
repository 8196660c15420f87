/*
 * Rebuilds each project's treeinfo table from its folder listing. Build walks the projects and
 * shares one set of document names across them. BuildProject copies the old table aside, lists the
 * project folder, has ProcessDoc append one 10-cell row per document folder, and then flushes the
 * table. A document already met in an earlier project is skipped. A failure ends that project
 * before its table is complete and turns Build's result to 0, but the remaining projects are still
 * processed.
 */
#include "tree/trelTreeInfo.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStringSet.h"
#include "platform/trelFileSystem.h"
#include "records/trelNonManagedReferenceAttributesData.h"
#include "records/trelOwnerData.h"
#include "records/trelPropertyData2.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"
#include "server/trelServer.h"

#include <memory>
#include <vector>

int trelTreeInfo::Build()
{
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager nothing is rebuilt and the result is 0.
    if (!om)
        return 0;
    trelStringArray projects;
    om->GetProjects(projects);
    // seen spans all projects, so a document found in two projects keeps the row in whichever
    // project GetProjects lists first.
    trelStringSet seen(false, 257);
    int result = 1;
    for (const trelString& project : projects) {
        // A failed project does not end the loop; it only makes the result 0.
        if (!BuildProject(project, seen))
            result = 0;
    }
    return result;
}

bool trelTreeInfo::BuildProject(const trelString& project, trelStringSet& seen)
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Rebuilding tree info for project: %s", project);
    const trelString path = trelDataManager::GetProjectTablePath(project, u"treeinfo.trel");
    const trelString oldPath = trelDataManager::GetProjectTablePath(project, u"treeinfo.old.trel");
    const trelString folder = trelFS::GetProjectFolder(project);
    if (path.empty() || oldPath.empty() || folder.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTreeInfo::Build() -- No path for project: %s", project);
        return false;
    }

    // The previous table is copied aside first; when that fails (for any
    // reason but a missing table) the project keeps it as it is.
    bool exists = false;
    // A missing table leaves error at 0 and skips the copy, so the build goes on without anything
    // set aside.
    trelWinError error = trelFileSystem::Exists(path, exists);
    if (error == 0 && exists)
        error = trelFileSystem::CopyFile(path, oldPath, false);
    if (error != 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelTreeInfo::Build() -- Unable to copy %s to %s (%d); the project keeps its table.", path,
                        oldPath, static_cast<int>(error));
        return false;
    }

    std::vector<trelFileInfo> entries;
    error = trelFileSystem::ListDirectory(folder, entries);
    if (error != 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelTreeInfo::Build() -- Unable to list %s (%d); the project keeps its table.", folder,
                        static_cast<int>(error));
        return false;
    }

    // The new table is built in memory and written only at the end, so a project abandoned midway
    // never touches its file.
    trelFileData table;
    table.SetFilePath(path);
    for (const trelFileInfo& entry : entries) {
        // Only real subfolders count: plain files, symlinked folders and reserved folder names are
        // skipped.
        if (!entry.isDirectory || entry.isSymlink || trelObjectManager::IsReservedFolderName(entry.name))
            continue;
        const trelString document = trel_FolderNameToFileName(entry.name);
        if (!trel_IsSafeName(document)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTreeInfo::Build() -- Skipping folder %s in project %s: not a "
                            u"document name the vault can serve.",
                            entry.name, project);
            continue;
        }
        if (seen.Contains(document)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTreeInfo::Build() -- ERROR: Document %s in project %s already exists in another "
                            u"project.",
                            document, project);
            continue;
        }
        // The name is marked seen before its row is made, so later projects skip it even if its
        // row fails here.
        seen.Add(document, 1);
        // One document whose tables cannot be read abandons the whole project, because its row
        // would be missing or wrong.
        if (!ProcessDoc(document, project, table)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTreeInfo::Build() -- The tables of %s cannot be read; project %s keeps its table.",
                            document, project);
            return false;
        }
        // The check runs only between documents, so a stop never leaves a row half filled.
        trel_ThrowIfServiceStopping();
    }
    // The data cache is told: the definitions' load earlier in the start-up
    // has read the old table through it.
    if (!table.Flush(path)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTreeInfo::Build() -- Unable to write %s.", path);
        return false;
    }
    return true;
}

int trelTreeInfo::ProcessDoc(trelStringView document, trelStringView project, trelFileData& table)
{
    // Returns 0 before any row is added when the revisions, owner or reference-attributes table of
    // the document cannot be read.
    trelObjectManager* om = trel_GetObjectManager();
    trelDataManager dataManager;

    // A missing table reads as an empty one; null means it could not be
    // read, and the document's row would be wrong (0).
    std::unique_ptr<trelRevisionsData> revisions(dataManager.GetRevisionsData(document, project));
    if (!revisions)
        return 0;
    // An empty latest revision means no properties are read; Number, Description and Status then
    // stay empty and the log line is written.
    const trelString revision = revisions->GetLatestRev();

    trelString number, description, status;
    std::unique_ptr<trelPropertyData2> properties;
    if (!revision.empty()) {
        properties.reset(dataManager.GetPropertiesData(document, revision, project));
        // An unreadable properties table fails the document only when the revision label is a safe
        // one; otherwise the row is made with empty values.
        if (!properties && trel_IsSafeRevisionLabel(revision))
            return 0;
    }
    if (properties && properties->GetRowCount() > 0) {
        number = properties->GetProperty(u"Number", trelStringView());
        description = properties->GetProperty(u"Description", trelStringView());
        status = properties->GetProperty(u"Status", trelStringView());
    } else {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelTreeInfo::ProcessDoc() -- Unable to open properties.trel: Doc name: %s, Rev: %s, "
                        u"Project: %s",
                        document, revision, project);
    }

    std::unique_ptr<trelOwnerData> owners(dataManager.GetOwnerData(document, project));
    if (!owners)
        return 0;
    const trelString owner = owners->GetOwner();

    // Without an object manager the document is treated as revision managed.
    const bool notManaged = om && om->IsNotRevisionManaged(document, project);
    int libraryType = 0;
    if (notManaged) {
        std::unique_ptr<trelNonManagedReferenceAttributesData> attributes(
            dataManager.GetNonRevManagedRefAttributesData(document, project));
        if (!attributes)
            return 0;
        // Attributes that are not valid give library type 1.
        libraryType = attributes->IsValid() ? attributes->GetStdLibraryType() : 1;
    } else {
        libraryType = dataManager.IsGearcratePart(document, revision, project);
    }

    // The new row's index is the row count AddRow returns, minus one; when no row is available the
    // call still returns 1, without a row.
    const int row = table.AddRow(10) - 1;
    if (row < 0)
        return 1;
    table.SetCell(row, 0, document);
    table.SetCell(row, 1, number);
    table.SetCell(row, 2, description);
    table.SetCell(row, 3, revision);
    table.SetCell(row, 4, owner);
    table.SetCell(row, 5, status);
    // Both times are -1 when there is no object manager.
    table.SetCellInt(row, 7, om ? om->dpGetModifiedTime(document, revision) : -1);
    table.SetCellInt(row, 6, om ? om->dpGetCreatedTime(document, revision) : -1);
    table.SetCellInt(row, 8, libraryType);
    table.SetCellInt(row, 9, notManaged ? 1 : 0);
    return 1;
}
