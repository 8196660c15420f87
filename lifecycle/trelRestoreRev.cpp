/*
 * Restores archived revisions while the server lock is held for writing. Execute checks the object
 * manager, takes the lock and resolves the archive directory from the global settings. It then
 * hands over to RestoreDocument for a named document or to RestoreProject for a project-wide list.
 * Both check the caller's rights, load the tree-info, revision and history tables and call
 * RestoreRevisions for each document; that method only queues move, delete and table-write actions
 * on one shared transaction and edits the tables in memory. Nothing reaches disk until the single
 * Perform at the end; after it the data cache is cleared, the indexer is told and emptied archive
 * document folders are removed.
 */
#include "lifecycle/trelRestoreRev.h"

#include "datamgr/trelDataManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelFileStatus.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelArchiveFolders.h"
#include "lifecycle/trelRevisionGroups.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Its not-found code is what makes RestoreDocument and RestoreProject rethrow a planning refusal,
// so that Execute logs it with the revision's own message.
trelError RevisionNotFound(trelStringView revision)
{
    return trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Revision: [%s] not found.", revision));
}

// The row of the label without regard to case; -1 for none.
int FindRow(const trelRevisionsData& revisions, trelStringView label)
{
    // Both the label and column 0 of each row are case-folded before comparing, so "a1" finds a
    // row stored as "A1"; the first matching row wins and a table without rows gives -1.
    const trelString folded = trel_FoldCase(label);
    for (int row = 0; row < revisions.GetRowCount(); ++row)
        if (trel_FoldCase(revisions.GetCellString(row, 0)) == folded)
            return row;
    return -1;
}

} // namespace

// The object manager is taken once here; Execute checks it for null before anything else, and
// RestoreDocument and RestoreProject are reached only after that check.
trelRestoreRev::trelRestoreRev() : m_pOm(trel_GetObjectManager()) {}

trelRestoreRev::~trelRestoreRev() = default;

trelError trelRestoreRev::Execute(trelStringView user, const trelStringArray& restoreData, trelStringView project,
                                  trelStringView doc, const trelStringArray& revs, trelStringArray& missingDirs)
{
    // Every thrown refusal below is caught at the end, logged and returned; errors that the
    // restore methods return rather than throw come back unlogged.
    try {
        if (!m_pOm)
            throw trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.");
        // Taken for writing before the settings are read, so the whole restore, the clean-up of
        // empty folders included, runs inside this block.
        ReadWriteLockInstance serverLock(m_pOm->GetServerLock());
        if (!serverLock.AcquireWrite())
            throw trelError(TREL_ERR_LOCKED);
        trelGlobalSettings settings;
        m_pOm->GetGlobalSettings(settings);
        trelString archiveDirectory;
        // A nonzero code from preparing the archive directory becomes the thrown error with that
        // same code.
        if (const int32_t code = trel_PrepareArchiveDirectory(settings, archiveDirectory); code != TREL_ERR_SUCCESS)
            throw trelError(code);
        // A named document takes precedence: with doc set, project and restoreData are not used;
        // with doc empty, revs is not used.
        if (!doc.empty())
            return RestoreDocument(archiveDirectory, user, doc, revs, missingDirs);
        return RestoreProject(archiveDirectory, user, project, restoreData, missingDirs);
    } catch (const trelError& e) {
        trel_GetServerLog().WriteError(&e, TREL_LOG_ERRORX);
        return e;
    }
}

// Opens the document's revision table through its own data manager. Column 0 holds the label and
// column 1 the archive data, and a non-empty column 1 is what marks a revision as archived. An
// empty document name or a table that cannot be had answers false.
bool trelRestoreRev::IsArchivedRevision(trelStringView document, trelStringView revision)
{
    if (document.empty())
        return false;
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, u""));
    if (!revisions)
        return false;
    const int row = FindRow(*revisions, revision);
    return row >= 0 && !revisions->GetCellString(row, 1).empty();
}

trelError trelRestoreRev::RestoreDocument(trelStringView archiveDirectory, trelStringView user, trelStringView doc,
                                          const trelStringArray& revs, trelStringArray& missingDirs)
{
    // Checks run in order: the document exists, it has a project, and it has an owner equal to the
    // caller; the first failure is thrown.
    if (!m_pOm->dpExists(doc, u""))
        throw trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", doc));
    trelString project;
    m_pOm->dpGetProject(doc, project);
    if (project.empty())
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    const trelString owner = m_pOm->dpGetOwner(doc);
    if (owner.empty() || !trel_StringsEqual(owner, user, false))
        throw trelError(TREL_ERR_NOT_OWNER);

    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
    // These are returned, not thrown, so they go back unlogged; a document without a revision
    // table ends with success and nothing done.
    if (!treeInfo)
        return trelError(TREL_ERR_FILE_OPERATION);
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(doc, u""));
    if (!revisions)
        return trelError(TREL_ERR_SUCCESS);
    // All labels are checked before anything is planned, so one label that is not archived refuses
    // the whole request; each check reopens the revision table on its own.
    for (const trelString& label : revs)
        if (!IsArchivedRevision(doc, label))
            throw RevisionNotFound(label);
    std::unique_ptr<trelHistoryData> history(dm.GetHistoryData(doc, project));
    if (!history)
        return trelError(TREL_ERR_FILE_OPERATION);

    // The transaction collects every file move, folder delete and table write; folders collects
    // the archive document folders to try removing afterwards.
    trelTransaction transaction;
    trelStringArray folders;
    // Archive data of another form is refused here, before anything is done.
    if (trelError planned = RestoreRevisions(transaction, archiveDirectory, *revisions, *history, user, project, doc,
                                             revs, folders, missingDirs);
        !planned.IsOK()) {
        // Not found is rethrown so that Execute logs it; any other planning error is returned
        // unlogged, with the queued actions never performed.
        if (planned.GetCode() == TREL_ERR_NOT_FOUND)
            throw planned;
        return planned;
    }
    // The tree-info table is written in the same transaction, after the history and revision
    // tables that RestoreRevisions queued.
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));
    if (!transaction.Perform(true, true))
        return transaction.MakeError();
    // Only after a successful commit is the document's cached copy dropped and the indexer asked
    // to re-add it; the indexer's result does not change the answer.
    m_pOm->GetDataCacheManager()->RemoveDocument(doc, project);
    if (trelDebugIndexer* indexer = m_pOm->GetIndexer())
        (void)indexer->AddDoc(doc, u"", project, true); // an index catches up at its next pass
    // Folders are removed only when they ended up empty, and the outcome of the removal does not
    // change the result.
    RemoveEmptyArchiveFolders(folders);
    return trelError(TREL_ERR_SUCCESS);
}

// The administrator check comes before the project's existence check; the list is then read into
// groups, each a document with its labels, before any table is loaded.
trelError trelRestoreRev::RestoreProject(trelStringView archiveDirectory, trelStringView user, trelStringView project,
                                         const trelStringArray& list, trelStringArray& missingDirs)
{
    trelDataManager dm;
    if (!dm.IsProjectAdmin(project, user))
        throw trelError(TREL_ERR_NOT_ADMINISTRATOR);
    if (!m_pOm->ProjectExists(project))
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
    if (!treeInfo)
        return trelError(TREL_ERR_FILE_OPERATION);
    std::vector<trelRevisionGroup> groups;
    // A list that trel_ReadRevisionGroups cannot read is refused whole with a file-operation
    // error.
    if (!trel_ReadRevisionGroups(list, groups))
        return trelError(TREL_ERR_FILE_OPERATION);

    // The tables live in these vectors for the whole call because the queued table-write actions
    // refer to them by pointer and must stay valid through Perform.
    std::vector<std::unique_ptr<trelRevisionsData>> revisionTables;
    std::vector<std::unique_ptr<trelHistoryData>> historyTables;
    trelTransaction transaction;
    trelStringArray folders;
    for (const trelRevisionGroup& group : groups) {
        // A document without tables in this project (unknown, or of another
        // project) ends the request with nothing done.
        trelString documentProject;
        // Project names are compared case-folded. Returning here skips Perform, so groups already
        // planned are not restored either, though missingDirs keeps what they appended.
        if (!m_pOm->dpGetProject(group.document, documentProject) ||
            trel_FoldCase(documentProject) != trel_FoldCase(project))
            return trelError(TREL_ERR_SUCCESS);
        revisionTables.emplace_back(dm.GetRevisionsData(group.document, u""));
        historyTables.emplace_back(dm.GetHistoryData(group.document, project));
        if (!revisionTables.back() || !historyTables.back())
            return trelError(TREL_ERR_SUCCESS);
        if (trelError planned =
                RestoreRevisions(transaction, archiveDirectory, *revisionTables.back(), *historyTables.back(), user,
                                 project, group.document, group.labels, folders, missingDirs);
            !planned.IsOK()) {
            if (planned.GetCode() == TREL_ERR_NOT_FOUND)
                throw planned;
            return planned;
        }
    }
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));
    if (!transaction.Perform(true, true))
        return transaction.MakeError();
    // Each group's document loses its cached copy, but a document named by several groups is
    // indexed once; the list keeps first-seen order and compares names exactly.
    trelStringArray indexed;
    for (const trelRevisionGroup& group : groups) {
        m_pOm->GetDataCacheManager()->RemoveDocument(group.document, project);
        if (std::find(indexed.begin(), indexed.end(), group.document) == indexed.end())
            indexed.push_back(group.document);
    }
    if (trelDebugIndexer* indexer = m_pOm->GetIndexer())
        for (const trelString& document : indexed)
            (void)indexer->AddDoc(document, u"", project, true); // an index catches up at its next pass
    RemoveEmptyArchiveFolders(folders);
    return trelError(TREL_ERR_SUCCESS);
}

// Plans one document's labels onto the caller's transaction; an empty label list adds nothing, not
// even the revision table write. For each label it finds the row, splits the archive data into the
// dated folder name and derives the archive revision folder. If that folder exists, it queues
// moving the file back and deleting the folder, clears the row's archive data and adds a history
// row.
trelError trelRestoreRev::RestoreRevisions(trelTransaction& transaction, trelStringView archiveDirectory,
                                           trelRevisionsData& revisions, trelHistoryData& history, trelStringView user,
                                           trelStringView project, trelStringView document,
                                           const trelStringArray& labels, trelStringArray& folders,
                                           trelStringArray& missingDirs)
{
    if (labels.empty())
        return trelError(TREL_ERR_SUCCESS);
    // The vault folder is the target of each move; without one, the document is refused before any
    // label is looked at.
    const trelString documentFolder = trelFS::GetDocFolder(document, project);
    if (documentFolder.empty())
        return trelError(TREL_ERR_FILE_OPERATION);
    // The file inside a revision folder is named "_" plus the document's extension, in the archive
    // and in the vault alike.
    const trelString extension = trel_GetExtension(document);

    bool historyAdded = false;
    for (const trelString& label : labels) {
        // Returning part way leaves the actions of earlier labels in the transaction; both callers
        // then return without Perform, so those actions never run.
        const int row = FindRow(revisions, label);
        if (row < 0)
            return RevisionNotFound(label);
        // The stored label names the folders; the archive data must be of
        // a form archiving writes for it.
        const trelString stored = revisions.GetCellString(row, 0);
        // trel_SplitArchiveData accepts column 1 only in a form written for this stored label and
        // yields the dated document folder name, which is empty for the form that has none.
        const trelString data = revisions.GetCellString(row, 1);
        trelString datedName;
        if (data.empty() || !trel_SplitArchiveData(data, stored, datedName))
            return RevisionNotFound(label);
        const trelString revisionFolder = trel_ArchiveRevisionFolder(archiveDirectory, datedName, stored);
        // The archive directory itself is never a candidate for removal.
        if (!datedName.empty()) {
            // Each folder is listed once by exact comparison, so two labels under the same dated
            // name give a single entry for the clean-up.
            const trelString archiveDocFolder = trelString(archiveDirectory) + u"\\" + datedName;
            if (std::find(folders.begin(), folders.end(), archiveDocFolder) == folders.end())
                folders.push_back(archiveDocFolder);
        }
        // A vanished archive folder is not an error: the row's raw archive data goes to
        // missingDirs, the row stays archived and no history row is added.
        if (!trelFileStatus::FileExists(revisionFolder)) {
            missingDirs.push_back(data);
            continue;
        }
        // The move is queued before the delete so that the folder no longer holds its file when it
        // is removed. The target uses the stored spelling of the label, while the history row uses
        // the spelling that was requested.
        transaction.AddAction(std::make_unique<trelActionMoveFile>(
            revisionFolder + u"\\_" + extension, documentFolder + u"\\" + stored + u"\\_" + extension));
        transaction.AddAction(std::make_unique<trelActionDeleteFile>(revisionFolder, u""));
        (void)revisions.SetArchiveData(stored, u"");
        (void)history.AddEntry(user, trel_Format(u"Restore revision: %s", label),
                               u""); // a table of another width keeps its rows
        // One write action for the history table is enough: it is queued by pointer and runs only
        // after every row of this call has been added in memory.
        if (!historyAdded) {
            transaction.AddAction(std::make_unique<trelActionFileData>(&history, u"", u""));
            historyAdded = true;
        }
    }
    // Queued even when every folder was missing, in which case the revision table is written back
    // unchanged.
    transaction.AddAction(std::make_unique<trelActionFileData>(&revisions, u"", u""));
    return trelError(TREL_ERR_SUCCESS);
}

// Skips a folder that is missing or for which trel_ListFolder returns nonzero; the result of
// RemoveDirectory is ignored and true is always returned.
bool trelRestoreRev::RemoveEmptyArchiveFolders(const trelStringArray& folders)
{
    for (const trelString& folder : folders) {
        if (!trelFileStatus::FileExists(folder))
            continue;
        trelStringArray names;
        if (trel_ListFolder(folder, names) != 0)
            continue;
        // Only an empty folder goes; one that cannot be removed stays.
        (void)trelFileSystem::RemoveDirectory(folder);
    }
    return true;
}
