#include "lifecycle/trelDeleteDocument.h"

#include "datamgr/trelXMLNotification.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelChangedFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelDeleteNeighbours.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeCustomPropertyData.h"

namespace {

constexpr int kNobodyDeletes = 2;
constexpr int kAdministratorsDelete = 1;

void LogRefusal(const trelError& error)
{
    trelLog& log = trel_GetServerLog();
    if (log.IsOn(TREL_LOG_ERRORX))
        (void)log.WriteError(&error, TREL_LOG_ERRORX);
}

// One table action per changed table of the set (the set outlives the
// transaction).
void AddTableActions(trelTransaction& transaction, trelChangedFileData& changed)
{
    changed.ResetFileCursor();
    while (trelFileData* table = changed.GetNextFileData())
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
}

} // namespace

trelDeleteDocument::trelDeleteDocument() : m_pOm(trel_GetObjectManager()) {}

trelDeleteDocument::~trelDeleteDocument() = default;

trelError trelDeleteDocument::Execute(trelStringView doc, trelStringView user, bool notRevisionManaged)
{
    try {
        return Run(doc, user, notRevisionManaged);
    } catch (const trelError& error) {
        LogRefusal(error);
        return error;
    }
}

trelError trelDeleteDocument::Run(trelStringView doc, trelStringView user, bool notRevisionManaged)
{
    // Checks: nothing changes before the transaction.
    if (!m_pOm)
        throw trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.");
    trelObjectManager& om = *m_pOm;
    ReadWriteLockInstance serverLock(om.GetServerLock());
    if (!serverLock.AcquireWrite())
        throw trelError(TREL_ERR_LOCKED);
    if (doc.empty() || !om.dpExists(doc, u""))
        throw trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", doc));
    trelString document;
    if (!om.dpGetName(doc, document) || document.empty())
        document.assign(doc);
    trelGlobalSettings settings;
    om.GetGlobalSettings(settings);
    if (!notRevisionManaged) {
        if (settings.UserDeleteDoc == kNobodyDeletes ||
            (settings.UserDeleteDoc == kAdministratorsDelete && !om.IsAdmin(user)))
            throw trelError(TREL_ERR_REFUSED_BY_SETTINGS);
        const trelString owner = om.dpGetOwner(document);
        if (owner.empty() || !trel_EqualsNoCase(owner, user))
            throw trelError(TREL_ERR_NOT_OWNER);
    }
    trelString project;
    om.dpGetProject(document, project);
    if (project.empty())
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);

    trelTransaction transaction;
    trelDeleteNeighbours neighbours(om);

    // The document's folder: deleted outright only when the pool, too, holds
    // it outside revision management; otherwise kept in the obsolete folder.
    const trelString folder = trelFS::GetDocFolder(document, project);
    if (folder.empty())
        throw trelError(TREL_ERR_FILE_OPERATION);
    if (notRevisionManaged && om.IsNotRevisionManaged(document, u"")) {
        transaction.AddAction(std::make_unique<trelActionDeleteFile>(folder, u""));
    } else {
        const trelString target = neighbours.PlanObsoletePath(
            transaction, trelFS::GetProjectObsoleteFolder(project, false), trel_FileNameToFolderName(document));
        if (target.empty())
            throw trelError(TREL_ERR_FILE_OPERATION);
        transaction.AddAction(std::make_unique<trelActionMoveFile>(folder, target));
    }

    // The latest copy, when there is one; a copy that cannot be looked at is
    // never taken for a missing one.
    if (settings.LatestFolder != 0) {
        const trelString latest = trelFS::GetLatestFilePath(project, document);
        bool exists = false;
        if (latest.empty() || trelFileSystem::Exists(latest, exists) != kWinErrorSuccess)
            throw trelError(TREL_ERR_FILE_OPERATION);
        if (exists)
            transaction.AddAction(std::make_unique<trelActionDeleteFile>(latest, u""));
    }

    // The project's tree-information row (a missing row is no error).
    trelTreeInfoData* treeInfo = neighbours.TreeInfo(project);
    if (!treeInfo)
        throw trelError(TREL_ERR_GENERAL);
    (void)treeInfo->RemoveEntry(document);
    neighbours.QueueTreeInfo(transaction, project);

    // The neighbours: the documents it used forget it, those that used it
    // keep their references marked deleted; each changed table once.
    neighbours.AddDeleted(document);
    neighbours.UnlinkReferenced(document);
    neighbours.MarkUsers(document);
    trelChangedFileData changed(false);
    trelStringArray saved;
    neighbours.SaveNeighbours(changed, u"", saved);
    AddTableActions(transaction, changed);

    // The orphans' folders and their projects' tables (the document's own
    // project's tables are the ones above, written once).
    neighbours.RetireOrphans(transaction);

    // The project's custom-property rows.
    trelTreeCustomPropertyData* customProperties = neighbours.CustomProperties(project);
    if (!customProperties)
        throw trelError(TREL_ERR_GENERAL);
    (void)customProperties->RemoveDocument(document); // a document without a row has none to remove
    neighbours.QueueCustomProperties(transaction, project);

    if (!transaction.Perform(true, true))
        throw transaction.MakeError();

    // After the commit.
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    (void)tree->RemoveDocument(document, false); // gone already when the tree never had it
    (void)om.MarkVaultChanged();
    trel_LogMessage(TREL_LOG_NORMAL, u"Deleted document: %s from project %s by user: %s", document, project, user);
    (void)om.dpRemove(document);
    trelDeleteNeighbours::RemoveQueueRows(om, {trel_FoldCase(document)}, false);
    trelDataCacheManager* cache = om.GetDataCacheManager();
    cache->RemoveDocument(document, project);
    for (const trelString& name : saved) {
        trelString savedProject;
        om.dpGetProject(name, savedProject);
        cache->RemoveDocument(name, savedProject);
    }
    neighbours.ForgetOrphans();
    (void)trelXMLNotification().NotifyDeleteDoc(document, project, user); // best effort
    if (trelDebugIndexer* indexer = om.GetIndexer())
        (void)indexer->RemoveDoc(document, u"", project, true); // the index catches up at its rebuild
    return trelError(TREL_ERR_SUCCESS);
}
