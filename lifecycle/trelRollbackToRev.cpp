#include "lifecycle/trelRollbackToRev.h"

#include "datamgr/trelDataManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelChangedFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelRollbackChangeInstance.h"
#include "lifecycle/trelStatusManager.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <map>
#include <memory>

namespace {

constexpr int32_t kNoSuchRevision = 209;

// Item kinds.
constexpr int32_t kReferences = 1;
constexpr int32_t kWhereUsed = 2;
constexpr int32_t kExtReferences = 3;
constexpr int32_t kExtWhereUsed = 4;

// The check failed: logged and returned.
struct Refusal {
    trelError error;
};
// Returned as it is, without a log line.
struct Answer {
    trelError error;
};

// The revisions of a record in table order.
std::vector<trelDocRevInfo2*> RevisionsOf(trelDocumentInfo2& info)
{
    std::vector<trelDocRevInfo2*> revisions;
    info.ResetCursor();
    while (trelDocRevInfo2* revision = info.GetNext())
        revisions.push_back(revision);
    return revisions;
}

// Every item of the kind in every configuration of the revision.
std::vector<trelItemEntry*> ItemsOf(trelDocRevInfo2& revision, int32_t kind)
{
    std::vector<trelItemEntry*> items;
    revision.ForEachItem([&items](trelItemEntry* item, void*) { items.push_back(item); }, kind, nullptr);
    return items;
}

// The self-loading records of the documents a rollback looks at, one per
// document (names compared without regard to case, so that two spellings
// never load, change and save one document's tables twice).
class LoadedDocuments {
public:
    // The record, loaded on first use; null when the document cannot be had.
    trelDocumentInfo2* Get(trelStringView name)
    {
        const trelString key = trel_FoldCase(name);
        auto found = m_records.find(key);
        if (found != m_records.end())
            return found->second.get();
        auto record = std::make_unique<trelDocumentInfo2>();
        if (!trelDataManager::InitDocumentInfo2(name, record.get(), true))
            record.reset();
        return (m_records[key] = std::move(record)).get();
    }
    // Every loaded record but the one of the name; false when a table of
    // one could not be read (it would be written without its rows).
    [[nodiscard]] bool SaveOthers(trelStringView name, trelChangedFileData& changed)
    {
        const trelString skip = trel_FoldCase(name);
        bool saved = true;
        for (auto& [key, record] : m_records)
            if (record && key != skip)
                saved = record->SaveFileData(&changed) && saved;
        return saved;
    }

private:
    std::map<trelString, std::unique_ptr<trelDocumentInfo2>> m_records;
};

void AddUnique(trelStringArray& names, trelStringSet& seen, trelStringView name)
{
    if (name.empty() || seen.Contains(name))
        return;
    seen.Add(name, 1);
    names.push_back(trelString(name));
}

} // namespace

trelRollbackToRev::trelRollbackToRev() : m_pObjectManager(trel_GetObjectManager()) {}

trelError trelRollbackToRev::Execute(trelStringView user, trelStringView, trelStringView document,
                                     trelStringView revision)
{
    try {
        return Run(user, document, revision);
    } catch (const Answer& answer) {
        return answer.error;
    } catch (const Refusal& refusal) {
        trelLog& log = trel_GetServerLog();
        if (log.IsOn(TREL_LOG_ERRORX))
            (void)log.WriteError(&refusal.error, TREL_LOG_ERRORX);
        return refusal.error;
    } catch (const trelError& error) {
        trelLog& log = trel_GetServerLog();
        if (log.IsOn(TREL_LOG_ERRORX))
            (void)log.WriteError(&error, TREL_LOG_ERRORX);
        return error;
    }
}

trelError trelRollbackToRev::Run(trelStringView user, trelStringView document, trelStringView revision)
{
    trelObjectManager* om = m_pObjectManager;
    if (!om)
        throw Refusal{trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.")};
    ReadWriteLockInstance serverLock(om->GetServerLock());
    if (!serverLock.AcquireWrite())
        throw Refusal{trelError(TREL_ERR_LOCKED)};
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    if (document.empty())
        return trelError(TREL_ERR_SUCCESS);
    if (!om->dpExists(document, u""))
        throw Refusal{trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", document))};
    trelString project;
    om->dpGetProject(document, project);
    if (project.empty())
        throw Refusal{trelError(TREL_ERR_PROJECT_NOT_IN_POOL)};
    if (settings.UserDeleteDoc == 2 || (settings.UserDeleteDoc == 1 && !om->IsAdmin(user)))
        throw Refusal{trelError(TREL_ERR_REFUSED_BY_SETTINGS)};
    if (!trel_StringsEqual(om->dpGetOwner(document), user, false))
        throw Refusal{trelError(TREL_ERR_NOT_OWNER)};

    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
    if (!treeInfo)
        throw Answer{trelError(TREL_ERR_FILE_OPERATION)};
    // Without its revisions table nothing can be rolled back: that is a
    // failure, not a rollback done.
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, project));
    if (!revisions)
        throw Answer{trelError(TREL_ERR_FILE_OPERATION)};
    if (!RevisionExists(document, revision))
        throw Refusal{trelError(kNoSuchRevision, trel_Format(u"Revision: [%s] not found.", revision))};

    // The rows after the first one labelled revision (in any case) go.
    std::vector<trelString> removed;
    trelStringSet removedSet(false);
    trelString previousRevision;
    bool found = false;
    revisions->ResetRowCursor();
    for (trelString label = revisions->GetNextRev(); !label.empty(); label = revisions->GetNextRev()) {
        previousRevision = label;
        if (found) {
            removed.push_back(label);
            removedSet.Add(label, 1);
        } else if (trel_StringsEqual(label, revision, false)) {
            found = true;
        }
    }

    // Tables the transaction writes go before it, so that its actions never
    // point at a table already gone.
    trelChangedFileData changed(true);
    std::unique_ptr<trelHistoryData> history;
    trelTransaction transaction;
    // A neighbour's table that could not be read fails the rollback before
    // anything is written.
    if (trelError relinked = UpdateReferences(transaction, dm, changed, document, revision, removedSet);
        relinked.GetCode() != TREL_ERR_SUCCESS)
        throw Answer{relinked};
    changed.ResetFileCursor();
    while (trelFileData* table = changed.GetNextFileData())
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));

    history.reset(dm.GetHistoryData(document, project));
    if (trelError done = RemoveRevisions(transaction, settings, dm, *revisions, history.get(), user, project, document,
                                         revision, removed);
        done.GetCode() != TREL_ERR_SUCCESS)
        throw Answer{done};

    const trelString previousStatus = om->dpGetStatus(document);
    trelString newStatus;
    bool isNew = false;
    if (trelStatusManager::GetDocStatus(document, revision, newStatus, isNew).GetCode() != TREL_ERR_SUCCESS)
        newStatus.clear();
    treeInfo->SetLatestRevision(document, revision);
    treeInfo->SetStatus(document, newStatus);
    transaction.AddAction(std::make_unique<trelActionFileData>(treeInfo.get(), u"", u""));

    if (!transaction.Perform(true, true))
        throw Answer{transaction.MakeError()};
    Publish(user, project, document, revision, previousRevision, previousStatus, newStatus, settings);
    return trelError(TREL_ERR_SUCCESS);
}

bool trelRollbackToRev::RevisionExists(trelStringView document, trelStringView revision)
{
    if (document.empty())
        return false;
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, u""));
    if (!revisions)
        return false;
    revisions->ResetRowCursor();
    for (trelString label = revisions->GetNextRev(); !label.empty(); label = revisions->GetNextRev())
        if (label == revision)
            return true;
    return false;
}

trelError trelRollbackToRev::UpdateReferences(trelTransaction&, trelDataManager&, trelChangedFileData& changed,
                                              trelStringView document, trelStringView revision,
                                              const trelStringSet& removed)
{
    if (removed.GetCount() == 0)
        return trelError(TREL_ERR_SUCCESS);
    LoadedDocuments loaded;
    trelDocumentInfo2* self = loaded.Get(document);
    if (!self)
        return trelError(TREL_ERR_SUCCESS);
    const std::vector<trelDocRevInfo2*> selfRevisions = RevisionsOf(*self);
    // The revision rolled back to and the ones before it, newest first.
    std::vector<trelDocRevInfo2*> kept;
    for (trelDocRevInfo2* r : selfRevisions) {
        kept.insert(kept.begin(), r);
        if (r->GetRev() == revision)
            break;
    }
    auto isSelf = [&](trelStringView name) { return trel_StringsEqual(name, document, false); };
    auto isRemoved = [&](trelStringView label) {
        int unused = 0;
        return removed.Lookup(label, unused);
    };

    // The documents the rolled-back document names in the lists of a kind,
    // each once.
    auto namesIn = [&](int32_t kind) {
        trelStringArray names;
        trelStringSet seen(false);
        for (trelDocRevInfo2* r : selfRevisions)
            for (trelItemEntry* item : ItemsOf(*r, kind))
                if (!isSelf(item->GetName()))
                    AddUnique(names, seen, item->GetName());
        return names;
    };

    // Where-used entries of referenced documents that name a removed
    // revision: the newest kept revision that references the same revision
    // of them, in any of its configurations; none: the entry goes.
    for (const auto& [referenceKind, whereUsedKind] :
         {std::pair{kReferences, kWhereUsed}, std::pair{kExtReferences, kExtWhereUsed}}) {
        for (const trelString& name : namesIn(referenceKind)) {
            trelDocumentInfo2* other = loaded.Get(name);
            if (!other)
                continue;
            for (trelDocRevInfo2* otherRevision : RevisionsOf(*other)) {
                const trelString usedRevision = otherRevision->GetRev();
                std::vector<trelItemEntry*> gone;
                for (trelItemEntry* item : ItemsOf(*otherRevision, whereUsedKind)) {
                    if (!isSelf(item->GetName()) || !isRemoved(item->GetRev()))
                        continue;
                    trelString replacement;
                    for (trelDocRevInfo2* candidate : kept) {
                        for (trelItemEntry* reference : ItemsOf(*candidate, referenceKind))
                            if (trel_StringsEqual(reference->GetName(), name, false) &&
                                trel_StringsEqual(reference->GetRev(), usedRevision, false)) {
                                replacement = candidate->GetRev();
                                break;
                            }
                        if (!replacement.empty())
                            break;
                    }
                    if (replacement.empty())
                        gone.push_back(item);
                    else
                        item->SetRev(replacement);
                }
                // Removed after the walk: the lists are not changed under it.
                for (trelItemEntry* item : gone)
                    (void)item->RemoveFromParent();
            }
        }
    }

    // References of documents that use the rolled-back document: a removed
    // revision becomes the revision rolled back to.
    for (const auto& [whereUsedKind, referenceKind] :
         {std::pair{kWhereUsed, kReferences}, std::pair{kExtWhereUsed, kExtReferences}}) {
        for (const trelString& name : namesIn(whereUsedKind)) {
            trelDocumentInfo2* other = loaded.Get(name);
            if (!other)
                continue;
            for (trelDocRevInfo2* otherRevision : RevisionsOf(*other))
                for (trelItemEntry* item : ItemsOf(*otherRevision, referenceKind))
                    if (isSelf(item->GetName()) && isRemoved(item->GetRev()))
                        item->SetRev(revision);
        }
    }

    if (!loaded.SaveOthers(document, changed))
        return trelError(TREL_ERR_FILE_OPERATION);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelRollbackToRev::RemoveRevisions(trelTransaction& transaction, const trelGlobalSettings& settings,
                                             trelDataManager&, trelRevisionsData& revisions, trelHistoryData* history,
                                             trelStringView user, trelStringView project, trelStringView document,
                                             trelStringView revision, const std::vector<trelString>& removed)
{
    if (removed.empty())
        return trelError(TREL_ERR_SUCCESS);
    // Every removed revision leaves a history row: without the table the
    // rollback is not made.
    if (!history)
        return trelError(TREL_ERR_FILE_OPERATION);
    // The dated folder is only named here; the project's obsolete folder and
    // it are made by the transaction, so that a failure leaves neither.
    const trelString obsoleteFolder = trelFS::GetProjectObsoleteFolder(project, false);
    const trelString obsoleteDocFolder = trelFS::GetObsoleteDocPath(document, project, false);
    if (obsoleteFolder.empty() || obsoleteDocFolder.empty())
        return trelError(TREL_ERR_FILE_OPERATION);
    if (!trelFileSystem::IsDirectory(obsoleteFolder))
        transaction.AddAction(std::make_unique<trelActionCreateDirectory>(obsoleteFolder));
    transaction.AddAction(std::make_unique<trelActionCreateDirectory>(obsoleteDocFolder));

    const trelString latest = revisions.GetLatestRev();
    bool latestRemoved = false;
    for (const trelString& label : removed)
        if (!history->AddEntry(user, trel_Format(u"Delete revision: %s", label), u""))
            return trelError(TREL_ERR_FILE_OPERATION);
    // One write holds every row.
    transaction.AddAction(std::make_unique<trelActionFileData>(history, u"", u""));
    for (const trelString& label : removed) {
        const trelString folder = trelDataManager::GetRevisionFolder(document, label, project);
        if (folder.empty())
            return trelError(TREL_ERR_FILE_OPERATION);
        transaction.AddAction(std::make_unique<trelActionMoveFile>(folder, obsoleteDocFolder + u"\\" + label));
        if (label == latest)
            latestRemoved = true;
        (void)revisions.RemoveRev(label);
    }
    transaction.AddAction(std::make_unique<trelActionFileData>(&revisions, u"", u""));

    if (settings.LatestFolder != 0 && latestRemoved) {
        // The latest copy becomes the kept revision's file, or goes when
        // that revision has none (archived); a project without its latest
        // folder keeps no copy to refresh. One action for the path: the
        // copy keeps the old copy aside itself, so that the recovery at the
        // next start tells from the path alone what is left to undo.
        const trelString latestCopy = trelFS::GetLatestFilePath(project, document);
        const trelString kept = trelDataManager::GetRevisionFilePath(project, document, revision);
        if (latestCopy.empty() || kept.empty())
            return trelError(TREL_ERR_FILE_OPERATION);
        bool folderExists = false, copyExists = false, keptExists = false;
        if (trelFileSystem::Exists(latestCopy.substr(0, latestCopy.rfind(u'\\')), folderExists) != 0 ||
            trelFileSystem::Exists(latestCopy, copyExists) != 0 || trelFileSystem::Exists(kept, keptExists) != 0)
            return trelError(TREL_ERR_FILE_OPERATION);
        if (!folderExists)
            return trelError(TREL_ERR_SUCCESS);
        if (keptExists)
            transaction.AddAction(std::make_unique<trelActionCopyFile>(kept, latestCopy, u""));
        else if (copyExists)
            transaction.AddAction(std::make_unique<trelActionDeleteFile>(latestCopy, u""));
    }
    return trelError(TREL_ERR_SUCCESS);
}

void trelRollbackToRev::Publish(trelStringView user, trelStringView project, trelStringView document,
                                trelStringView revision, trelStringView previousRevision, trelStringView previousStatus,
                                trelStringView newStatus, const trelGlobalSettings& settings)
{
    trelObjectManager* om = m_pObjectManager;
    trelDocumentInfo2 info;
    trelDocRevInfo2* kept =
        trelDataManager::InitDocumentInfo2(document, &info, true) ? info.GetRevInfo(revision) : nullptr;
    trelString number, description;
    if (kept) {
        number = kept->GetPropertyInfo()->GetValue(u"Number");
        description = kept->GetPropertyInfo()->GetValue(u"Description");
    }

    // The tree links the item keeps: drawings and other non-model documents
    // hang below the models they show.
    const bool model = !om->IsNonModelDocument(document);
    trelStringArray parents, children;
    trelStringSet seenParents(false), seenChildren(false);
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    const int libraryValue = om->GetLibraryDocFlag(document, 0);
    {
        ReadWriteLockInstance treeLock(tree->GetLock());
        if (treeLock.AcquireRead()) {
            if (trelMemTreeItem* item = tree->FindItem(document)) {
                if (model)
                    for (trelMemTreeItem* parent : item->Parents())
                        AddUnique(parents, seenParents, parent->GetName());
                for (trelMemTreeItem* child : item->Children())
                    if (!model || om->IsNonModelDocument(child->GetName()))
                        AddUnique(children, seenChildren, child->GetName());
            }
        }
    }
    if (kept) {
        // A document that is not a CAD document is linked by its attachments;
        // the others by their references, in every configuration.
        const bool cad = !om->IsNonCadDocument(document);
        std::vector<trelItemEntry*> links;
        trelConfigInfo* configurations = kept->GetConfigInfo();
        configurations->ResetCursor();
        while (trelConfigEntry* entry = configurations->GetNext()) {
            trelItemInfo* list = cad ? entry->GetRef(false) : entry->GetAttachmentWhereUsed(false);
            if (!list)
                continue;
            list->ResetCursor();
            while (trelItemEntry* item = list->GetNext())
                links.push_back(item);
        }
        for (trelItemEntry* item : links) {
            if (!model)
                AddUnique(parents, seenParents, item->GetName());
            else if (!om->IsNonModelDocument(item->GetName()))
                AddUnique(children, seenChildren, item->GetName());
        }
    }

    if (trelDataCacheManager* cache = om->GetDataCacheManager())
        cache->RemoveDocument(document, project);
    om->dpSetLatestRevision(document, revision);
    om->dpSetStatus(document, newStatus);
    (void)tree->CheckIn(document, project, description, number, revision, newStatus, om->dpGetOwner(document), parents,
                        children, libraryValue);
    if (settings.LifecycleEnabled != 0) {
        const trelRollbackChangeInstance change(document, previousRevision, revision, previousStatus, newStatus, user);
        if (trelStatusManager* statuses = om->GetStatusManager())
            (void)statuses->ExecuteRollbackActions(change.ToStatusChange()); // the rollback stands
    }
    if (trelDebugIndexer* indexer = om->GetIndexer()) {
        // An index that cannot be brought up to date now catches up later.
        (void)indexer->RemoveDoc(document, u"", project, true);
        (void)indexer->AddDoc(document, u"", project, true);
    }
}
