#include "lifecycle/trelRenameDoc.h"

#include "datamgr/trelActionUpdateMBFRef.h"
#include "datamgr/trelDataManager.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelChangedFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelAttachments.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeCustomPropertyData.h"

#include <vector>

namespace {

constexpr int32_t kRevisionFileMissing = 52;
constexpr int32_t kNameTaken = 81;
constexpr int32_t kNameRefused = 100;
constexpr int32_t kUserOwnedByOther = 850;
constexpr int32_t kArchived = 853;

// Document types that are assemblies, parts and drawings.
bool IsCadModelType(int type)
{
    return type == 2 || type == 3 || type == 4;
}

void LogFailure(const trelError& error)
{
    trelLog& log = trel_GetServerLog();
    if (log.IsOn(TREL_LOG_ERRORA))
        (void)log.WriteError(&error, TREL_LOG_ERRORA);
}

trelString FoldedExtension(trelStringView name)
{
    trelString base, ext;
    trel_SplitExtension(name, base, ext);
    return trel_FoldCase(ext);
}

// The revisions of a record, in table order (the record's cursor is not
// kept: a record may be walked inside a walk of another).
std::vector<trelDocRevInfo2*> Revisions(trelDocumentInfo2& record)
{
    std::vector<trelDocRevInfo2*> revisions;
    record.ResetCursor();
    while (trelDocRevInfo2* revision = record.GetNext())
        revisions.push_back(revision);
    return revisions;
}

// Every item of the kind in every configuration of the revision, collected
// first so that the lists may change while they are handled.
std::vector<trelItemEntry*> Items(trelDocRevInfo2& revision, int32_t kind)
{
    std::vector<trelItemEntry*> items;
    revision.ForEachItem([&items](trelItemEntry* item, void*) { items.push_back(item); }, kind, nullptr);
    return items;
}

// Renames the entries of the kind naming from (without regard to case) in
// every configuration of the revision; true when one was renamed.
bool RenameItems(trelDocRevInfo2& revision, int32_t kind, trelStringView from, trelStringView to)
{
    bool renamed = false;
    for (trelItemEntry* item : Items(revision, kind)) {
        if (trel_EqualsNoCase(item->GetName(), from)) {
            (void)item->SetName(to); // marks the entry changed
            renamed = true;
        }
    }
    return renamed;
}

// A revision of a document whose references name the renamed document.
struct Referencing {
    trelString project;
    trelString document;
    trelString revision;
};

void AddTableAction(trelTransaction& transaction, trelFileData* table)
{
    transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
}

// The where-used lists of the documents that the revisions use name newDoc
// instead of doc; a used revision archived stops the rename (853).
void RenameInWhereUsedLists(trelObjectManager& om, trelAttachmentDocCache& cache,
                            const std::vector<trelDocRevInfo2*>& docRevisions, trelStringView doc,
                            trelStringView newDoc)
{
    for (trelDocRevInfo2* revision : docRevisions) {
        for (int32_t kind : {TREL_ITEM_KIND_REFERENCES, TREL_ITEM_KIND_EXT_REFERENCES}) {
            const int32_t backKind =
                kind == TREL_ITEM_KIND_REFERENCES ? TREL_ITEM_KIND_WHERE_USED : TREL_ITEM_KIND_EXT_WHERE_USED;
            for (trelItemEntry* item : Items(*revision, kind)) {
                const trelString used = item->GetName();
                const trelString usedRevision = item->GetRev();
                trelDocumentInfo2* usedRecord = cache.Get(used);
                if (!usedRecord)
                    continue; // a document that cannot be loaded keeps its lists
                const std::vector<trelDocRevInfo2*> usedRevisions = Revisions(*usedRecord);
                if (IsCadModelType(om.GetDocType(used)))
                    for (trelDocRevInfo2* candidate : usedRevisions)
                        if (candidate->GetRev() == usedRevision && candidate->IsObsolete())
                            throw trelError(kArchived);
                for (trelDocRevInfo2* usedRev : usedRevisions)
                    (void)RenameItems(*usedRev, backKind, doc, newDoc);
            }
        }
    }
}

// The document's folder moved to its new name, and its copy in the latest
// folder when the vault keeps one.
void QueueFolderMoves(trelTransaction& transaction, const trelString& project, trelStringView doc,
                      trelStringView newDoc, bool latestFolder)
{
    const trelString oldFolder = trelFS::GetDocFolder(doc, project);
    const trelString newFolder = trelFS::GetDocFolder(newDoc, project);
    if (oldFolder.empty() || newFolder.empty())
        throw trelError(TREL_ERR_FILE_OPERATION);
    transaction.AddAction(std::make_unique<trelActionMoveFile>(oldFolder, newFolder));
    if (latestFolder) {
        // The new copy's path is formed from the new name: replacing the
        // old name inside the whole path would also change a project or
        // vault folder named like it.
        const trelString oldLatest = trelFS::GetLatestFilePath(project, doc);
        const trelString newLatest = trelFS::GetLatestFilePath(project, newDoc);
        bool exists = false;
        if (oldLatest.empty() || newLatest.empty() || trelFileSystem::Exists(oldLatest, exists) != kWinErrorSuccess)
            throw trelError(TREL_ERR_FILE_OPERATION);
        if (exists)
            transaction.AddAction(std::make_unique<trelActionMoveFile>(oldLatest, newLatest));
    }
}

// The revision times of each referencing revision set again in its
// document's revisions table, one table per document, each written by the
// transaction.
void QueueRevisionTimes(trelObjectManager& om, const std::vector<Referencing>& referencing, trelStringView doc,
                        trelTransaction& transaction, std::vector<std::unique_ptr<trelRevisionsData>>& revisionTables)
{
    trelDataManager dm;
    trelRevisionsData* current = nullptr;
    for (size_t i = 0; i < referencing.size(); ++i) {
        const Referencing& r = referencing[i];
        if (trel_EqualsNoCase(r.document, doc))
            continue;
        if (i == 0 || r.document != referencing[i - 1].document || !current) {
            revisionTables.emplace_back(dm.GetRevisionsData(r.document, r.project));
            current = revisionTables.back().get();
            if (!current)
                throw trelError(TREL_ERR_FILE_OPERATION);
            AddTableAction(transaction, current);
        }
        (void)current->SetRevTimes(r.revision, om.dpGetModifiedTime(r.document, r.revision),
                                   om.dpGetCreatedTime(r.document, r.revision)); // a revision not listed keeps none
    }
}

// What follows a committed rename: the pool, the memory tree, the caches,
// the notification and the index. True when there is a memory tree.
bool UpdateAfterCommit(trelObjectManager& om, trelStringView user, trelStringView doc, trelStringView newDoc,
                       const trelString& project, const trelStringArray& users,
                       const std::vector<Referencing>& referencing)
{
    for (const Referencing& r : referencing)
        (void)om.dpResetModifiedTime(r.document, r.revision); // read again from the file when asked
    bool treeUpdated = false;
    if (trelMemTreeManager* tree = trelMemTreeManager::GetInstance()) {
        treeUpdated = true;
        bool renamed = false;
        {
            ReadWriteLockInstance treeLock(tree->GetLock());
            if (treeLock.AcquireWrite() && tree->FindItem(doc) && tree->RenameItem(doc, newDoc)) {
                renamed = true;
                if (trelMemTreeItem* item = tree->FindItem(newDoc))
                    item->TraverseParents(
                        [](trelMemTreeItem* at) {
                            at->ClearSorted();
                            for (trelMemTreeItem* child : at->Children())
                                child->ClearSorted();
                            return 1;
                        },
                        true);
            }
        }
        if (renamed) {
            tree->MarkProjectDirty(project);
            (void)tree->FlushDirtyProjects(); // a project whose file could not be written stays dirty
        }
    }
    (void)om.dpRename(doc, newDoc); // also drops the old name's cached tables
    (void)om.MarkVaultChanged();
    if (trelDataCacheManager* dataCache = om.GetDataCacheManager()) {
        for (const trelString& name : users) {
            trelString userProject;
            om.dpGetProject(name, userProject);
            dataCache->RemoveDocument(name, userProject);
        }
        dataCache->RemoveDocument(newDoc, project);
    }
    (void)trelXMLNotification().NotifyRenameDocument(doc, newDoc, project, user); // best effort
    if (trelDebugIndexer* indexer = om.GetIndexer()) {
        // The index catches up at its rebuild when these fail.
        (void)indexer->RemoveDoc(doc, u"", project, true);
        (void)indexer->AddDoc(newDoc, u"", project, true);
    }
    return treeUpdated;
}

} // namespace

trelRenameDoc::trelRenameDoc() : m_pOm(trel_GetObjectManager()) {}

trelRenameDoc::~trelRenameDoc() = default;

trelError trelRenameDoc::Execute(trelStringView user, trelStringView project, trelStringView doc, trelStringView newDoc)
{
    (void)project; // the pool's project of doc is the one renamed in
    trelError result;
    try {
        result = Run(user, doc, newDoc);
    } catch (const trelError& error) {
        result = error;
    }
    m_projectTrees.clear();
    if (!result.IsOK())
        LogFailure(result);
    return result;
}

trelTreeInfoData* trelRenameDoc::ProjectTreeInfo(trelStringView project)
{
    const trelString key = trel_FoldCase(project);
    if (auto found = m_projectTrees.find(key); found != m_projectTrees.end())
        return found->second.get();
    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> table(dm.GetTreeInfoData(project));
    if (!table)
        return nullptr;
    return (m_projectTrees[key] = std::move(table)).get();
}

int trelRenameDoc::CheckNewName(trelStringView project, trelStringView doc, trelStringView newDoc)
{
    // The name and its folder name each stand as one path component, and
    // the folder is none that the project keeps for itself.
    const trelString folder = trel_FileNameToFolderName(newDoc);
    if (!trel_IsSafeName(newDoc) || !trel_IsSafeName(folder) || trelObjectManager::IsReservedFolderName(folder))
        return kNameRefused;
    // The revision files are named after the extension: another one would
    // leave them unreachable.
    if (FoldedExtension(doc) != FoldedExtension(newDoc))
        return kNameRefused;
    // Another document of the project with the same folder name, or a
    // folder that is there already (left by no document of the pool).
    const trelString foldedFolder = trel_FoldCase(folder);
    trelStringArray names, revisions;
    (void)m_pOm->dpGetDocuments(project, names, revisions);
    for (const trelString& name : names)
        if (!trel_EqualsNoCase(name, doc) && trel_FoldCase(trel_FileNameToFolderName(name)) == foldedFolder)
            return kNameRefused;
    const trelString newFolder = trelFS::GetDocFolder(newDoc, project);
    bool exists = true;
    if (newFolder.empty() || trelFileSystem::Exists(newFolder, exists) != kWinErrorSuccess)
        return TREL_ERR_FILE_OPERATION; // never taken for a free folder
    return exists ? kNameRefused : TREL_ERR_SUCCESS;
}

trelString trelRenameDoc::CheckRequest(trelStringView user, trelStringView doc, trelStringView newDoc,
                                       bool renameEnabled)
{
    if (doc.empty() || !m_pOm->dpExists(doc, u""))
        throw trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", doc));
    if (m_pOm->dpExists(newDoc, u""))
        throw trelError(kNameTaken);
    trelString project;
    m_pOm->dpGetProject(doc, project);
    if (project.empty())
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    if (!renameEnabled)
        throw trelError(TREL_ERR_REFUSED_BY_SETTINGS);
    const trelString owner = m_pOm->dpGetOwner(doc);
    if (owner.empty() || !trel_EqualsNoCase(owner, user))
        throw trelError(TREL_ERR_NOT_OWNER);
    if (const int refused = CheckNewName(project, doc, newDoc))
        throw trelError(refused);
    return project;
}

trelError trelRenameDoc::Run(trelStringView user, trelStringView doc, trelStringView newDoc)
{
    // Checks (nothing changes).
    if (!m_pOm)
        throw trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.");
    ReadWriteLockInstance serverLock(m_pOm->GetServerLock());
    if (!serverLock.AcquireWrite())
        throw trelError(TREL_ERR_LOCKED);
    trelGlobalSettings settings;
    (void)m_pOm->GetGlobalSettings(settings); // the defaults when there are none
    const trelString project = CheckRequest(user, doc, newDoc, settings.RenameEnabled != 0);

    // Loading: every table is read and every change made in memory before
    // anything is written.
    trelDataManager dm;
    if (!ProjectTreeInfo(project))
        throw trelError(TREL_ERR_FILE_OPERATION);
    trelAttachmentDocCache cache; // one record per folded name
    trelDocumentInfo2* record = cache.Get(doc);
    if (!record)
        throw trelError(TREL_ERR_FILE_OPERATION);
    const std::vector<trelDocRevInfo2*> docRevisions = Revisions(*record);

    // The documents that use doc, each once (folded).
    trelStringArray users;
    for (trelDocRevInfo2* revision : docRevisions)
        for (int32_t kind : {TREL_ITEM_KIND_WHERE_USED, TREL_ITEM_KIND_EXT_WHERE_USED})
            for (trelItemEntry* item : Items(*revision, kind)) {
                bool known = false;
                for (const trelString& name : users)
                    known = known || trel_EqualsNoCase(name, item->GetName());
                if (!known && !item->GetName().empty())
                    users.push_back(item->GetName());
            }

    // The tables the transactions write outlive them.
    std::unique_ptr<trelTreeCustomPropertyData> custom;
    std::unique_ptr<trelHistoryData> history;
    trelChangedFileData changed(false); // the records in the cache own these
    std::vector<std::unique_ptr<trelRevisionsData>> revisionTables;
    trelTransaction first;
    trelTransaction second;

    // A document without a row there (stored while the vault had no
    // property definitions) has no values to carry over.
    custom.reset(dm.GetCustomPropertiesData(project));
    if (!custom)
        throw trelError(TREL_ERR_FILE_OPERATION);
    if (custom->RenameDocument(doc, newDoc))
        AddTableAction(first, custom.get());

    // The documents that use doc: their references, and the CAD files of
    // the revisions that hold them.
    std::vector<Referencing> referencing;
    for (const trelString& name : users) {
        trelDocumentInfo2* user_ = cache.Get(name);
        if (!user_)
            throw trelError(TREL_ERR_FILE_OPERATION);
        std::vector<trelString> changedRevisions;
        for (trelDocRevInfo2* revision : Revisions(*user_)) {
            const bool references = RenameItems(*revision, TREL_ITEM_KIND_REFERENCES, doc, newDoc);
            const bool external = RenameItems(*revision, TREL_ITEM_KIND_EXT_REFERENCES, doc, newDoc);
            if (references || external)
                changedRevisions.push_back(revision->GetRev());
        }
        for (const trelString& revision : changedRevisions) {
            const trelString userOwner = m_pOm->dpGetOwner(name);
            if (!userOwner.empty() && !trel_EqualsNoCase(userOwner, user))
                throw trelError(kUserOwnedByOther);
            trelString userProject;
            m_pOm->dpGetProject(name, userProject);
            if (userProject.empty())
                throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
            if (!ProjectTreeInfo(userProject))
                throw trelError(TREL_ERR_FILE_OPERATION);
            referencing.push_back({userProject, name, revision});
            const trelString file = trelDataManager::GetRevisionFilePath(userProject, name, revision);
            bool exists = false;
            if (file.empty() || trelFileSystem::Exists(file, exists) != kWinErrorSuccess)
                throw trelError(TREL_ERR_FILE_OPERATION);
            if (exists) {
                first.AddAction(std::make_unique<trelActionUpdateMBFRef>(file, doc, newDoc));
                continue;
            }
            std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(name, userProject));
            if (!table)
                throw trelError(TREL_ERR_FILE_OPERATION);
            throw trelError(table->IsArchived(revision) ? kArchived : kRevisionFileMissing);
        }
    }

    // The documents that doc uses: their where-used lists.
    RenameInWhereUsedLists(*m_pOm, cache, docRevisions, doc, newDoc);

    // Table actions: the changed item tables (doc's own move with its
    // folder), the history, the tree-information rows.
    if (!cache.SaveAll(changed, doc))
        throw trelError(TREL_ERR_FILE_OPERATION); // a table that cannot be read: nothing written yet
    history.reset(dm.GetHistoryData(doc, project));
    if (!history || !history->AddEntry(user, trel_Format(u"%s %s to %s", u"Renamed Document:", doc, newDoc), u""))
        throw trelError(TREL_ERR_FILE_OPERATION);
    AddTableAction(first, history.get());
    changed.ResetFileCursor();
    while (trelFileData* table = changed.GetNextFileData())
        AddTableAction(first, table);

    if (!ProjectTreeInfo(project)->RenameEntry(doc, newDoc))
        throw trelError(TREL_ERR_FILE_OPERATION);
    for (const trelString& name : users) {
        trelString userProject;
        m_pOm->dpGetProject(name, userProject);
        if (userProject.empty())
            throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
        auto loaded = m_projectTrees.find(trel_FoldCase(userProject));
        if (loaded != m_projectTrees.end() && !loaded->second->RefreshModifiedTime(name))
            throw trelError(TREL_ERR_FILE_OPERATION);
    }
    for (auto& [key, table] : m_projectTrees)
        AddTableAction(first, table.get());

    // Folder actions.
    QueueFolderMoves(first, project, doc, newDoc, settings.LatestFolder != 0);

    // The second transaction's tables are read now too: one revisions table
    // per referencing document (doc's own, should it reference itself,
    // moves with its folder).
    QueueRevisionTimes(*m_pOm, referencing, doc, second, revisionTables);

    // Commit: both transactions under one journal; the first keeps its
    // backups until the second has succeeded too.
    second.JoinJournal(first);
    if (!first.Perform(true, false))
        return first.MakeError();
    if (!second.Perform(true, false)) {
        if (!first.Undo(-2))
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelRenameDoc::Execute() -- The rename of %s could not be undone whole; the next start "
                            u"undoes it from its journal.",
                            doc);
        return second.MakeError();
    }
    if (!first.DeleteBackups()) {                  // the commit mark first; one that cannot be recorded undoes both
        const bool secondUndone = second.Undo(-2); // the later part first
        if (!first.Undo(-2) || !secondUndone)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelRenameDoc::Execute() -- The rename of %s could not be undone whole; the next start "
                            u"undoes it from its journal.",
                            doc);
        return first.MakeError();
    }
    (void)second.DeleteBackups(); // nothing of its own: the first committed both

    // In memory, after the commit.
    const bool treeUpdated = UpdateAfterCommit(*m_pOm, user, doc, newDoc, project, users, referencing);
    trel_LogMessage(TREL_LOG_NORMAL, u"Renamed Document %s to %s in project %s by user: %s", doc, newDoc, project,
                    user);
    return trelError(treeUpdated ? TREL_ERR_SUCCESS : TREL_ERR_GENERAL);
}
