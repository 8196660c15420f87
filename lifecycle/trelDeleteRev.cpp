/*
 * Archives chosen revisions of one document, or of several documents of one project, by queuing
 * every folder creation, move, deletion and table write into one transaction that is performed at
 * the end. Execute takes the server write lock, reads the global settings once, prepares the
 * archive directory and then picks ArchiveDocument or ArchiveProject. Both forms make their
 * refusals first, load each document's revision and history tables into objects that must stay
 * alive until Perform, and call ArchiveRevisions per document to queue actions and edit those
 * tables in memory. Only after a successful Perform does Refresh drop the cached tables and
 * reindex each document. A thrown trelError is logged and returned by Execute, while returned
 * errors are not logged.
 */
#include "lifecycle/trelDeleteRev.h"

#include "datamgr/trelDataManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelFileStatus.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelArchiveFolders.h"
#include "lifecycle/trelRevisionGroups.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <vector>

namespace {

trelError DocumentNotFound(trelStringView document)
{
    // Thrown by both forms before any action is queued, with the name in the message text.
    return trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", document));
}

trelError RevisionNotFound(trelStringView revision)
{
    return trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Revision: [%s] not found.", revision));
}

// The row labelled exactly label; -1 for none.
int FindExactRow(const trelRevisionsData& revisions, trelStringView label)
{
    // Scans column 0 from the top and returns the first exact match, so label "a" does not find a
    // row labelled "A".
    for (int row = 0; row < revisions.GetRowCount(); ++row)
        if (revisions.GetCellString(row, 0) == label)
            return row;
    return -1;
}

} // namespace

// The object manager is fetched once here and may be null; Execute refuses in that case before
// using it.
trelDeleteRev::trelDeleteRev() : m_pOm(trel_GetObjectManager()) {}

trelDeleteRev::~trelDeleteRev() = default;

trelError trelDeleteRev::Execute(trelStringView user, const trelStringArray& archiveData, trelStringView project,
                                 trelStringView doc, const trelStringArray& revs)
{
    try {
        if (!m_pOm)
            throw trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.");
        // Held until the call returns.
        ReadWriteLockInstance serverLock(m_pOm->GetServerLock());
        if (!serverLock.AcquireWrite())
            throw trelError(TREL_ERR_LOCKED);
        trelGlobalSettings settings;
        m_pOm->GetGlobalSettings(settings);
        trelString archiveDirectory;
        // The archive directory is filled here, and any code other than success is thrown as it
        // is, before either form runs.
        if (const int32_t code = trel_PrepareArchiveDirectory(settings, archiveDirectory); code != TREL_ERR_SUCCESS)
            throw trelError(code);
        // A non-empty doc selects the single-document form, and project and archiveData are then
        // ignored.
        if (!doc.empty())
            return ArchiveDocument(settings, archiveDirectory, user, doc, revs);
        return ArchiveProject(settings, archiveDirectory, user, project, archiveData);
    } catch (const trelError& e) {
        trel_GetServerLog().WriteError(&e, TREL_LOG_ERRORA);
        return e;
    }
}

bool trelDeleteRev::IsActiveRevision(trelStringView document, trelStringView revision)
{
    // Reads the revision table afresh on each call; an empty name or a missing table counts as not
    // active.
    if (document.empty())
        return false;
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, u""));
    if (!revisions)
        return false;
    const int row = FindExactRow(*revisions, revision);
    // Active means a row whose archive data (column 1) is empty; an archived revision has its
    // archive location there.
    return row >= 0 && revisions->GetCellString(row, 1).empty();
}

trelError trelDeleteRev::ArchiveDocument(const trelGlobalSettings& settings, trelStringView archiveDirectory,
                                         trelStringView user, trelStringView doc, const trelStringArray& revs)
{
    if (!m_pOm->dpExists(doc, u""))
        throw DocumentNotFound(doc);
    trelString project;
    m_pOm->dpGetProject(doc, project);
    if (project.empty())
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    // A value of 2 refuses everyone and 1 refuses non-administrators; with any other value only
    // the owner check below decides.
    if (settings.UserDeleteDoc == 2 || (settings.UserDeleteDoc == 1 && !m_pOm->IsAdmin(user)))
        throw trelError(TREL_ERR_REFUSED_BY_SETTINGS);
    const trelString owner = m_pOm->dpGetOwner(doc);
    // An empty owner always refuses, even for a user with an empty name.
    if (owner.empty() || !trel_StringsEqual(owner, user, false))
        throw trelError(TREL_ERR_NOT_OWNER);

    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
    if (!treeInfo)
        return trelError(TREL_ERR_FILE_OPERATION);
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(doc, u""));
    // A document without a revision table succeeds with nothing archived, whereas a missing
    // tree-info or history table is an error.
    if (!revisions)
        return trelError(TREL_ERR_SUCCESS);
    // Nothing has changed yet when a label is refused.
    for (const trelString& label : revs)
        if (!trel_IsSafeRevisionLabel(label) || !IsActiveRevision(doc, label))
            throw RevisionNotFound(label);
    std::unique_ptr<trelHistoryData> history(dm.GetHistoryData(doc, project));
    if (!history)
        return trelError(TREL_ERR_FILE_OPERATION);

    trelTransaction transaction;
    if (trelError planned =
            ArchiveRevisions(transaction, settings, archiveDirectory, *revisions, *history, user, project, doc, revs);
        !planned.IsOK())
        return planned;
    // Written back unchanged.
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));
    // On failure the transaction's error is returned and Refresh is skipped, so the caches and the
    // index are left untouched.
    if (!transaction.Perform(true, true))
        return transaction.MakeError();
    Refresh(doc, project);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelDeleteRev::ArchiveProject(const trelGlobalSettings& settings, trelStringView archiveDirectory,
                                        trelStringView user, trelStringView project, const trelStringArray& list)
{
    trelDataManager dm;
    // The administrator check runs before the existence check, so an unknown project asked for by
    // a non-administrator answers TREL_ERR_NOT_ADMINISTRATOR.
    if (!dm.IsProjectAdmin(project, user))
        throw trelError(TREL_ERR_NOT_ADMINISTRATOR);
    if (!m_pOm->ProjectExists(project))
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
    if (!treeInfo)
        return trelError(TREL_ERR_FILE_OPERATION);
    std::vector<trelRevisionGroup> groups;
    // A list that trel_ReadRevisionGroups refuses is refused whole; nothing from it is planned.
    if (!trel_ReadRevisionGroups(list, groups))
        return trelError(TREL_ERR_FILE_OPERATION);

    // Every document's tables, read before anything is planned; they
    // outlive the transaction.
    std::vector<std::unique_ptr<trelRevisionsData>> revisionTables;
    std::vector<std::unique_ptr<trelHistoryData>> historyTables;
    for (const trelRevisionGroup& group : groups) {
        // A document of another project has no tables in this one.
        trelString documentProject;
        // The project names are compared after case folding, so a document in "pump" passes for
        // project "Pump"; a document the pool cannot place fails the whole request.
        if (!m_pOm->dpGetProject(group.document, documentProject) ||
            trel_FoldCase(documentProject) != trel_FoldCase(project))
            return trelError(TREL_ERR_FILE_OPERATION);
        // revisionTables[i] and historyTables[i] stay aligned with groups[i], and the planning
        // loop below relies on that.
        revisionTables.emplace_back(dm.GetRevisionsData(group.document, u""));
        historyTables.emplace_back(dm.GetHistoryData(group.document, project));
        if (!revisionTables.back() || !historyTables.back())
            return trelError(TREL_ERR_FILE_OPERATION);
        // A label that names no revision of the document (or could not
        // stand in a path) would move whatever its path holds without a row
        // to record it.
        for (const trelString& label : group.labels)
            if (!trel_IsSafeRevisionLabel(label) || FindExactRow(*revisionTables.back(), label) < 0)
                throw RevisionNotFound(label);
    }

    trelTransaction transaction;
    // An error while planning any group returns before Perform, so no group is archived and the
    // table edits already made in memory are dropped together with the tables.
    for (size_t i = 0; i < groups.size(); ++i) {
        if (trelError planned =
                ArchiveRevisions(transaction, settings, archiveDirectory, *revisionTables[i], *historyTables[i], user,
                                 project, groups[i].document, groups[i].labels);
            !planned.IsOK())
            return planned;
    }
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));
    if (!transaction.Perform(true, true))
        return transaction.MakeError();
    // Every group is refreshed, including groups whose label list was empty and so queued nothing.
    for (const trelRevisionGroup& group : groups)
        Refresh(group.document, project);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelDeleteRev::ArchiveRevisions(trelTransaction& transaction, const trelGlobalSettings& settings,
                                          trelStringView archiveDirectory, trelRevisionsData& revisions,
                                          trelHistoryData& history, trelStringView user, trelStringView project,
                                          trelStringView document, const trelStringArray& labels)
{
    // An empty list queues no action at all, not even the table writes.
    if (labels.empty())
        return trelError(TREL_ERR_SUCCESS);
    const trelString documentFolder = trelFS::GetDocFolder(document, project);
    // The callers return at once on this error, so actions already queued for earlier documents
    // are never performed.
    if (documentFolder.empty())
        return trelError(TREL_ERR_FILE_OPERATION);
    const trelString extension = trel_GetExtension(document);

    // The dated archive name, chosen once per document: the last component
    // of an obsolete-folder path (nothing is put there). Without one the
    // revisions go straight below the archive directory.
    trelString datedName;
    const trelString obsolete = trelFS::GetObsoleteDocPath(document, project, true);
    if (const size_t slash = obsolete.rfind(u'\\'); slash != trelString::npos)
        datedName = obsolete.substr(slash + 1);
    const trelString archiveDocFolder =
        datedName.empty() ? trelString(archiveDirectory) : trelString(archiveDirectory) + u"\\" + datedName;
    // Whether the folder exists is checked now, while planning, and its creation is queued only
    // when it is missing.
    if (!datedName.empty() && !trel_IsDirectory(archiveDocFolder))
        transaction.AddAction(std::make_unique<trelActionCreateDirectory>(archiveDocFolder));

    // The latest label is read before any change, so archiving it is noticed even though its row
    // is altered later in the loop.
    const trelString latest = revisions.GetLatestRev();
    bool latestArchived = false;
    bool historyAdded = false;
    for (const trelString& label : labels) {
        if (label == latest)
            latestArchived = true;
        (void)history.AddEntry(user, trel_Format(u"Archive revision: %s", label),
                               u""); // a table of another width keeps its rows
        if (!historyAdded) {
            // Written whole when performed, with the later labels' rows.
            transaction.AddAction(std::make_unique<trelActionFileData>(&history, u"", u""));
            historyAdded = true;
        }
        // Each label gets its own folder, and the file named "_" plus the extension moves there
        // from the label's folder in the vault.
        const trelString revisionFolder = trel_ArchiveRevisionFolder(archiveDirectory, datedName, label);
        transaction.AddAction(std::make_unique<trelActionCreateDirectory>(revisionFolder));
        transaction.AddAction(std::make_unique<trelActionMoveFile>(documentFolder + u"\\" + label + u"\\_" + extension,
                                                                   revisionFolder + u"\\_" + extension));
        (void)revisions.SetArchiveData(label, datedName + u"\\" + label); // a label without a row changes nothing
    }
    // Queued after all the moves, so the table is written with every label's archive data.
    transaction.AddAction(std::make_unique<trelActionFileData>(&revisions, u"", u""));

    // The latest copy is deleted only when the latest-folder setting is non-zero and the latest
    // label was archived; its existence is checked while planning.
    if (settings.LatestFolder != 0 && latestArchived) {
        const trelString latestCopy = trelFS::GetLatestFilePath(project, document);
        if (!latestCopy.empty() && trelFileStatus::FileExists(latestCopy))
            transaction.AddAction(std::make_unique<trelActionDeleteFile>(latestCopy, u""));
    }
    return trelError(TREL_ERR_SUCCESS);
}

void trelDeleteRev::Refresh(trelStringView document, trelStringView project)
{
    // Dropping the cached document makes later reads load the tables the commit wrote.
    m_pOm->GetDataCacheManager()->RemoveDocument(document, project);
    if (trelDebugIndexer* indexer = m_pOm->GetIndexer())
        (void)indexer->AddDoc(document, u"", project, true); // an index catches up at its next pass
}
