/*
 * Handles the documents around those being deleted. AddDeleted marks names as gone.
 * UnlinkReferenced strips the where-used entries naming gone documents from what they reference,
 * and collects orphans. MarkUsers then blanks the references that users hold to gone documents.
 * Get keeps one loaded record per folded name, so every walk edits the same object. SaveNeighbours
 * then hands each changed record over once. RetireOrphans plans the orphans' moves and
 * project-table edits into the caller's transaction, and ForgetOrphans clears memory after the
 * commit. The record and project-table caches live as long as this object, which must outlive the
 * transaction's use of them.
 */
#include "lifecycle/trelDeleteNeighbours.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelRefQueueManager.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelChangedFileData.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelTransaction.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelRefQueueEntry.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeCustomPropertyData.h"

namespace {

// Written by MarkEntriesOfDeleted into every configuration of an entry that names a gone document.
constexpr int32_t kStateDeleted = 3;

// Gives the kind of the counterpart list: references and where-used map to each other, and
// external references map to external where-used. Any other kind, external where-used included,
// maps to external references, so MarkUsers' second kind maps back correctly.
int32_t MirrorKind(int32_t kind)
{
    switch (kind) {
    case TREL_ITEM_KIND_REFERENCES:
        return TREL_ITEM_KIND_WHERE_USED;
    case TREL_ITEM_KIND_WHERE_USED:
        return TREL_ITEM_KIND_REFERENCES;
    case TREL_ITEM_KIND_EXT_REFERENCES:
        return TREL_ITEM_KIND_EXT_WHERE_USED;
    default:
        return TREL_ITEM_KIND_EXT_REFERENCES;
    }
}

// The names of the record's items of the kind, each once (folded), in the
// order met. Collected first, so that no walk of another record runs inside
// this record's cursors.
trelStringArray ItemNames(trelDocumentInfo2& record, int32_t kind)
{
    trelStringArray names;
    // seen holds folded names, so "Foo" and "FOO" in two configurations yield one name, kept in
    // the spelling met first. Empty names are dropped.
    std::set<trelString> seen;
    record.ResetCursor();
    while (trelDocRevInfo2* revision = record.GetNext()) {
        trelConfigInfo* configurations = revision->GetConfigInfo();
        configurations->ResetCursor();
        while (trelConfigEntry* configuration = configurations->GetNext()) {
            trelItemInfo* items = configuration->GetItemInfo(kind, false);
            if (!items)
                continue;
            items->ResetCursor();
            while (trelItemEntry* item = items->GetNext())
                if (!item->GetName().empty() && seen.insert(trel_FoldCase(item->GetName())).second)
                    names.push_back(item->GetName());
        }
    }
    return names;
}

} // namespace

trelDeleteNeighbours::trelDeleteNeighbours(trelObjectManager& om) : m_om(om) {}

trelDeleteNeighbours::~trelDeleteNeighbours() = default;

void trelDeleteNeighbours::AddDeleted(trelStringView name)
{
    m_deleted.insert(trel_FoldCase(name));
}

bool trelDeleteNeighbours::IsDeleted(trelStringView name) const
{
    return m_deleted.count(trel_FoldCase(name)) != 0;
}

bool trelDeleteNeighbours::IsOrphan(trelStringView name) const
{
    return m_orphans.count(trel_FoldCase(name)) != 0;
}

trelDocumentInfo2* trelDeleteNeighbours::Get(trelStringView name)
{
    // The folded key makes every spelling of a name return the same record, so edits from
    // different walks accumulate in one object. A load that fails is not cached, and a later call
    // tries again.
    const trelString key = trel_FoldCase(name);
    if (auto found = m_records.find(key); found != m_records.end())
        return found->second.get();
    auto record = std::make_unique<trelDocumentInfo2>();
    if (!trelDataManager::InitDocumentInfo2(name, record.get(), true))
        return nullptr;
    // m_records owns the record, so the returned pointer stays valid for the life of this object.
    return (m_records[key] = std::move(record)).get();
}

void trelDeleteNeighbours::RemoveEntriesOfDeleted(trelDocumentInfo2& record, int32_t kind)
{
    record.ResetCursor();
    while (trelDocRevInfo2* revision = record.GetNext()) {
        trelConfigInfo* configurations = revision->GetConfigInfo();
        configurations->ResetCursor();
        while (trelConfigEntry* configuration = configurations->GetNext()) {
            trelItemInfo* items = configuration->GetItemInfo(kind, false);
            if (!items)
                continue;
            // The names are gathered first, so the list is not changed while its own cursor walks
            // it.
            trelStringArray gone;
            items->ResetCursor();
            while (trelItemEntry* item = items->GetNext())
                if (IsGone(item->GetName()))
                    gone.push_back(item->GetName());
            // RemoveEntry is repeated until it reports false, so every entry of that name goes.
            // For example, two "b" entries in one list are both removed. Repeated names in gone
            // find nothing left on their second pass.
            for (const trelString& name : gone)
                while (items->RemoveEntry(name)) {
                }
        }
    }
}

void trelDeleteNeighbours::MarkEntriesOfDeleted(trelDocumentInfo2& record, int32_t kind)
{
    record.ResetCursor();
    while (trelDocRevInfo2* revision = record.GetNext()) {
        trelConfigInfo* configurations = revision->GetConfigInfo();
        configurations->ResetCursor();
        while (trelConfigEntry* configuration = configurations->GetNext()) {
            trelItemInfo* items = configuration->GetItemInfo(kind, false);
            if (!items)
                continue;
            items->ResetCursor();
            while (trelItemEntry* item = items->GetNext()) {
                if (!IsGone(item->GetName()))
                    continue;
                (void)item->SetRev(u""); // marks the entry changed
                if (trelConfigInfo* itemConfigurations = item->GetConfigInfo()) {
                    itemConfigurations->ResetCursor();
                    while (trelConfigEntry* itemConfiguration = itemConfigurations->GetNext())
                        (void)itemConfiguration->SetState(kStateDeleted);
                }
            }
        }
    }
}

void trelDeleteNeighbours::UnlinkReferenced(trelStringView deleted)
{
    // A deleted document that the pool does not hold has no lists to walk, so nothing around it
    // changes.
    trelDocumentInfo2* record = Get(deleted);
    if (!record)
        return;
    for (int32_t kind : {TREL_ITEM_KIND_REFERENCES, TREL_ITEM_KIND_EXT_REFERENCES}) {
        for (const trelString& name : ItemNames(*record, kind)) {
            // A referenced document that is itself deleted or already an orphan is not edited. Its
            // record is never saved.
            if (IsGone(name))
                continue;
            trelDocumentInfo2* referenced = Get(name);
            if (!referenced)
                continue;
            // Example: deleted A references B. B's where-used list then loses its entries naming
            // A, and any orphan found so far.
            RemoveEntriesOfDeleted(*referenced, MirrorKind(kind));
            // Used by nothing any more: neither kind of where-used entry is
            // left (one still used through the other kind stays).
            if (m_om.IsNotRevisionManaged(name, u"") && !referenced->HasItems(TREL_ITEM_KIND_WHERE_USED) &&
                !referenced->HasItems(TREL_ITEM_KIND_EXT_WHERE_USED) && m_orphans.insert(trel_FoldCase(name)).second)
                m_arrOrphans.push_back(name);
        }
    }
}

void trelDeleteNeighbours::MarkUsers(trelStringView deleted)
{
    trelDocumentInfo2* record = Get(deleted);
    if (!record)
        return;
    for (int32_t kind : {TREL_ITEM_KIND_WHERE_USED, TREL_ITEM_KIND_EXT_WHERE_USED}) {
        for (const trelString& name : ItemNames(*record, kind)) {
            if (IsGone(name))
                continue;
            // A user the pool does not hold is skipped.
            if (trelDocumentInfo2* user = Get(name))
                MarkEntriesOfDeleted(*user, MirrorKind(kind));
        }
    }
}

void trelDeleteNeighbours::SaveNeighbours(trelChangedFileData& changed, trelStringView skipProject,
                                          trelStringArray& saved)
{
    for (auto& [key, record] : m_records) {
        // Gone documents are not saved as neighbours. A null record is also skipped.
        if (!record || m_deleted.count(key) != 0 || m_orphans.count(key) != 0)
            continue;
        // With a project given, records filed under it are left out. trelDeleteProject passes the
        // project whose folder moves away.
        if (!skipProject.empty()) {
            trelString project;
            m_om.dpGetProject(record->GetDoc(), project);
            if (trel_EqualsNoCase(project, skipProject))
                continue;
        }
        (void)record->SaveFileData(&changed); // true with a set
        // The caller receives the saved names, so that after the commit it can drop their
        // data-cache entries.
        saved.push_back(record->GetDoc());
    }
}

trelTreeInfoData* trelDeleteNeighbours::TreeInfo(trelStringView project)
{
    // Cached by folded project name. A failed fetch is not cached, so a later call fetches again.
    const trelString key = trel_FoldCase(project);
    if (auto found = m_treeInfo.find(key); found != m_treeInfo.end())
        return found->second.get();
    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> table(dm.GetTreeInfoData(project));
    if (!table)
        return nullptr;
    return (m_treeInfo[key] = std::move(table)).get();
}

trelTreeCustomPropertyData* trelDeleteNeighbours::CustomProperties(trelStringView project)
{
    const trelString key = trel_FoldCase(project);
    if (auto found = m_customProperties.find(key); found != m_customProperties.end())
        return found->second.get();
    trelDataManager dm;
    std::unique_ptr<trelTreeCustomPropertyData> table(dm.GetCustomPropertiesData(project));
    if (!table)
        return nullptr;
    return (m_customProperties[key] = std::move(table)).get();
}

void trelDeleteNeighbours::QueueTreeInfo(trelTransaction& transaction, trelStringView project)
{
    trelTreeInfoData* table = TreeInfo(project);
    // The "t:" and "c:" prefixes keep the two tables of one project apart, for example "t:alpha"
    // and "c:alpha". A second request for the same table adds no second action.
    if (table && m_queued.insert(u"t:" + trel_FoldCase(project)).second)
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
}

void trelDeleteNeighbours::QueueCustomProperties(trelTransaction& transaction, trelStringView project)
{
    trelTreeCustomPropertyData* table = CustomProperties(project);
    if (table && m_queued.insert(u"c:" + trel_FoldCase(project)).second)
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
}

trelString trelDeleteNeighbours::PlanObsoletePath(trelTransaction& transaction, trelStringView obsoleteFolder,
                                                  trelStringView name)
{
    // An empty result is how callers learn that no target can be formed.
    if (obsoleteFolder.empty() || name.empty())
        return {};
    const trelString folder(obsoleteFolder);
    // A create action is added only when the folder is missing now and has not been planned
    // already. Two orphans bound for one obsolete folder therefore create it once.
    if (!trelFileSystem::IsDirectory(folder) && m_plannedFolders.insert(trel_FoldCase(folder)).second)
        transaction.AddAction(std::make_unique<trelActionCreateDirectory>(folder));
    const trelString dated = trel_GetUniqueDatedName(folder, name);
    if (dated.empty())
        return {};
    return trel_Format(u"%s\\%s", folder, dated);
}

void trelDeleteNeighbours::RetireOrphans(trelTransaction& transaction)
{
    std::vector<trelString> projects; // in the order first met
    for (const trelString& orphan : m_arrOrphans) {
        trelString project;
        m_om.dpGetProject(orphan, project);
        // An orphan skipped here stays in m_orphans: its neighbours' entries were still removed
        // and its record is not saved, but its folder does not move and its memory is not cleared.
        if (project.empty())
            continue;
        trelTreeInfoData* treeInfo = TreeInfo(project);
        if (!treeInfo)
            continue;
        const trelString folder = trelFS::GetDocFolder(orphan, project);
        const trelString target = folder.empty()
                                      ? trelString()
                                      : PlanObsoletePath(transaction, trelFS::GetProjectObsoleteFolder(project, false),
                                                         trel_FileNameToFolderName(orphan));
        if (target.empty())
            continue;
        // A missing row counts as success. Any other error skips the orphan before its move is
        // added, though a create action for the obsolete folder may already be queued.
        const int32_t removed = treeInfo->RemoveEntry(orphan).GetCode();
        if (removed != 0 && removed != TREL_ERR_NOT_FOUND)
            continue;
        transaction.AddAction(std::make_unique<trelActionMoveFile>(folder, target));
        trelTreeCustomPropertyData* customProperties = CustomProperties(project);
        // Thrown after the move action was added. trelDeleteProject returns the error from Execute
        // without ever performing the transaction.
        if (!customProperties)
            throw trelError(TREL_ERR_GENERAL);
        (void)customProperties->RemoveDocument(orphan); // a document without a row has none to remove
        m_retired.push_back({orphan, project});
        // A case-insensitive linear scan keeps each project once, in its first spelling.
        bool met = false;
        for (const trelString& p : projects)
            met = met || trel_EqualsNoCase(p, project);
        if (!met)
            projects.push_back(project);
    }
    // All tree-information tables are queued before the custom-property tables. A table the caller
    // already queued through the same functions gets no second action.
    for (const trelString& project : projects)
        QueueTreeInfo(transaction, project);
    for (const trelString& project : projects)
        QueueCustomProperties(transaction, project);
}

void trelDeleteNeighbours::ForgetOrphans()
{
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    // Only orphans actually retired, meaning moved in the committed transaction, are cleared from
    // memory.
    for (const Retired& orphan : m_retired)
        (void)tree->RemoveDocument(orphan.name, false); // gone already when the tree never had it
    std::set<trelString> names;
    for (const Retired& orphan : m_retired)
        names.insert(trel_FoldCase(orphan.name));
    // One call with the whole set scans each queue once, not once per orphan.
    RemoveQueueRows(m_om, names, true);
    for (const Retired& orphan : m_retired) {
        (void)m_om.dpRemove(orphan.name);
        m_om.GetDataCacheManager()->RemoveDocument(orphan.name, orphan.project);
        if (trelDebugIndexer* indexer = m_om.GetIndexer())
            (void)indexer->RemoveDoc(orphan.name, u"", orphan.project, true); // the index catches up at its rebuild
    }
}

void trelDeleteNeighbours::RemoveQueueRows(trelObjectManager& om, const std::set<trelString>& documents,
                                           bool waitingFor)
{
    if (documents.empty())
        return;
    // Row by row: a key naming the document would match only rows without a
    // configuration. The queues change only under the server lock, which
    // the caller holds, so the rows do not move meanwhile.
    for (trelRefQueueManager* queue : {om.GetReferencesQueue(), om.GetExtWhereUsedQueue()}) {
        // Rows are walked from last to first, so removing a row never shifts a row that is still
        // to be visited.
        for (int row = queue->GetRowCount() - 1; row >= 0; --row) {
            trelRefQueueEntry entry;
            if (!queue->GetRow(row, entry))
                continue;
            // Both fields are folded before the lookup, matching the folded set.
            if (documents.count(trel_FoldCase(entry.GetDocument())) != 0 ||
                (waitingFor && documents.count(trel_FoldCase(entry.GetReferencedDocument())) != 0))
                (void)queue->RemoveRow(row);
        }
    }
}
