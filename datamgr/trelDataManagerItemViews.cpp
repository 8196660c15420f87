// The views of a revision's item tables: references and where-used lists for
// older clients, the drawings that show a document, de-duplicated tables,
// and the row details of the reference walks.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelItemData.h"
#include "foundation/trelLog.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelItemInfoBridge.h"
#include "records/trelRecordServices.h"
#include "records/trelRefDrawingData.h"
#include "records/trelReferenceData.h"
#include "records/trelWhereUsedData.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <memory>
#include <set>

namespace {

// The document type GetDocType reports for drawings; every drawing filter in this file compares
// against it.
constexpr int kDrawing = 4;

trelString ProjectOf(trelStringView document, trelStringView project)
{
    // The given project, else the pool's project for the document; it stays empty when no object
    // manager is installed.
    trelString resolved(project);
    if (resolved.empty())
        if (trelObjectManager* objectManager = trel_GetObjectManager())
            objectManager->dpGetProject(document, resolved);
    return resolved;
}

trelString RevisionOf(trelStringView document, trelStringView revision)
{
    // An empty label becomes the pool's latest revision, so an empty request means the latest.
    trelString resolved(revision);
    if (resolved.empty())
        if (trelObjectManager* objectManager = trel_GetObjectManager())
            objectManager->dpGetLatestRevision(document, resolved);
    return resolved;
}

int DocTypeOf(trelStringView name)
{
    trelObjectManager* objectManager = trel_GetObjectManager();
    // Gives 0 without an object manager; 0 never equals kDrawing, so then nothing counts as a
    // drawing.
    return objectManager ? objectManager->GetDocType(name) : 0;
}

// Walks the drawing children of the document's item in the memory tree
// (sorted child order), under the tree's read lock.
template <typename Visit>
void ForEachTreeDrawing(trelStringView document, Visit visit)
{
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    // Nothing is visited when there is no tree, when the read lock cannot be taken, or when the
    // document has no item in the tree.
    if (!tree)
        return;
    ReadWriteLockInstance lock(tree->GetLock());
    if (!lock.AcquireRead())
        return;
    trelMemTreeItem* item = tree->FindItem(document);
    if (!item)
        return;
    trelMemTreeItemList children;
    item->GetChildren(children);
    // Null children and children that are not drawings are skipped; the others are visited in the
    // order GetChildren gives.
    for (trelMemTreeItem* child : children)
        if (child && DocTypeOf(child->GetName()) == kDrawing)
            visit(*child);
}

// From the last row to the first, removes the rows that the filter refuses
// and the rows whose name (exact case) a later row has.
template <typename Keep>
void KeepLastOfEachName(trelItemData& table, Keep keep)
{
    std::set<trelString> seen;
    // Walking backwards keeps the indexes of unvisited rows valid after RemoveRow, and lets the
    // last row of a name win: rows x, y, x lose row 0 and become y, x in their old order.
    for (int row = table.GetRowCount() - 1; row >= 0; --row) {
        const trelString name = table.GetCellString(row, 0);
        // A refused row is removed without entering seen; since the filter looks only at the name,
        // every row of that name goes.
        if (!keep(name) || !seen.insert(name).second)
            table.RemoveRow(row);
    }
}

} // namespace

trelReferenceData* trelDataManager::GetReferencesData(trelStringView document, trelStringView revision,
                                                      trelStringView project, bool includeAll)
{
    const trelString resolvedProject = ProjectOf(document, project);
    // Of the getters here, only this one logs a missing project before returning null.
    if (resolvedProject.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetReferencesData() -- Unable to find valid project. Doc name is:%s",
                        document);
        return nullptr;
    }
    // Reads the kind 1 table of the given or latest revision; the result is null when the table
    // cannot be found or read.
    std::unique_ptr<trelItemData> table(
        GetItemData(document, RevisionOf(document, revision), 1, resolvedProject, false));
    if (!table)
        return nullptr;
    trelItemInfoBridge bridge;
    // The table and the item list are freed on return; only the reference view built from them
    // goes to the caller, who owns it.
    std::unique_ptr<trelItemInfo> list(bridge.CreateItemInfo(table.get()));
    return list ? bridge.CreateReferenceData(list.get(), includeAll) : nullptr;
}

trelReferenceData* trelDataManager::GetExtReferencesData(trelStringView document, trelStringView revision,
                                                         trelStringView project)
{
    std::unique_ptr<trelItemData> table(
        GetItemData(document, RevisionOf(document, revision), 3, ProjectOf(document, project), false));
    if (!table)
        return nullptr;
    trelItemInfoBridge bridge;
    std::unique_ptr<trelItemInfo> list(bridge.CreateItemInfo(table.get()));
    // Always built with includeAll true, unlike GetReferencesData, where the caller chooses.
    return list ? bridge.CreateReferenceData(list.get(), true) : nullptr;
}

trelWhereUsedData* trelDataManager::GetWhereUsedData(trelStringView document, trelStringView revision,
                                                     trelStringView project)
{
    std::unique_ptr<trelItemData> table(
        GetItemData(document, RevisionOf(document, revision), 2, ProjectOf(document, project), false));
    if (!table)
        return nullptr;
    trelItemInfoBridge bridge;
    std::unique_ptr<trelItemInfo> list(bridge.CreateItemInfo(table.get()));
    return list ? bridge.CreateWhereUsedData(list.get()) : nullptr;
}

trelRefDrawingData* trelDataManager::GetRefDrawingData(trelStringView document, trelStringView revision,
                                                       trelStringView project)
{
    auto view = std::make_unique<trelRefDrawingData>();
    std::unique_ptr<trelItemData> table(
        GetItemData(document, RevisionOf(document, revision), 2, ProjectOf(document, project), false));
    // First source: the drawing rows of the kind 2 table, each given quantity "1" and the
    // description, number and project from the document's record.
    if (table) {
        view->SetFilePath(table->GetFilePath());
        trelItemInfoBridge bridge;
        std::unique_ptr<trelItemInfo> list(bridge.CreateItemInfo(table.get()));
        if (list) {
            list->ResetCursor();
            while (trelItemEntry* item = list->GetNext()) {
                if (DocTypeOf(item->GetName()) != kDrawing)
                    continue;
                trelDocumentBasics basics;
                trel_RecordDocumentBasics(item->GetName(), basics);
                view->SetItem(item->GetName(), item->GetRev(), u"1", basics.description, basics.number, basics.project,
                              true);
            }
        }
        // A table with no drawing rows, or no table at all, falls through to the memory tree.
        if (view->GetRowCount() > 0)
            return view.release();
    }
    // The fallback is a fresh view holding only the tree's drawing children, with the table's file
    // path when a table was read; so the result is never null.
    auto fromTree = std::make_unique<trelRefDrawingData>();
    if (table)
        fromTree->SetFilePath(table->GetFilePath());
    ForEachTreeDrawing(document, [&](trelMemTreeItem& child) {
        fromTree->SetItem(child.GetName(), child.GetRevision(), u"1", child.GetDescription(), child.GetNumber(),
                          child.GetProject(), true);
    });
    return fromTree.release();
}

bool trelDataManager::CopyReferencesData(trelStringView document, trelStringView revision, trelStringView project,
                                         trelFileData& target)
{
    // Built with includeAll true, so the copy holds the full reference view; false only when that
    // view cannot be built.
    std::unique_ptr<trelReferenceData> view(GetReferencesData(document, revision, project, true));
    if (!view)
        return false;
    trelFileData::Copy(*view, target, false);
    return true;
}

namespace {

trelItemData* Unique(trelDataManager& dataManager, trelStringView document, trelStringView revision, int32_t kind,
                     bool dedupe)
{
    // An empty project lets GetItemData take the document's project from the pool.
    trelItemData* table = dataManager.GetItemData(document, revision, kind, trelStringView(), false);
    // Without dedupe the table comes back as read, duplicates and all; either way the caller owns
    // it.
    if (table && dedupe)
        KeepLastOfEachName(*table, [](const trelString&) { return true; });
    return table;
}

} // namespace

trelItemData* trelDataManager::GetUniqueWhereUsedData(trelStringView document, trelStringView revision, bool dedupe)
{
    return Unique(*this, document, revision, 2, dedupe);
}

trelItemData* trelDataManager::GetUniqueExtWhereUsedData(trelStringView document, trelStringView revision, bool dedupe)
{
    return Unique(*this, document, revision, 4, dedupe);
}

trelItemData* trelDataManager::GetUniqueReferencesData(trelStringView document, trelStringView revision, bool dedupe)
{
    return Unique(*this, document, revision, 1, dedupe);
}

trelItemData* trelDataManager::GetUniqueExtReferencesData(trelStringView document, trelStringView revision, bool dedupe)
{
    return Unique(*this, document, revision, 3, dedupe);
}

trelItemData* trelDataManager::GetDrawingWhereUsedData(trelStringView document, trelStringView revision, bool dedupe)
{
    std::unique_ptr<trelItemData> table(GetItemData(document, revision, 2, trelStringView(), false));
    if (table) {
        // With dedupe, non-drawing rows go too and one row per drawing name is kept; without it,
        // the table is returned whole, whatever types its rows have.
        if (dedupe)
            KeepLastOfEachName(*table, [](const trelString& name) { return DocTypeOf(name) == kDrawing; });
        // An empty table, whether read that way or emptied by the filter, means the tree is asked
        // instead.
        if (table->GetRowCount() > 0)
            return table.release();
    }
    auto fromTree = std::make_unique<trelItemData>();
    // Given the index column that GetItemData treats as needing no Upgrade; each drawing in the
    // tree becomes one row built from its name, revision and quantity.
    fromTree->SetIndexColumn(trelItemData::kVersion);
    if (table)
        fromTree->SetFilePath(table->GetFilePath());
    ForEachTreeDrawing(document, [&](trelMemTreeItem& child) {
        fromTree->AddItem(child.GetName(), child.GetRevision(), trelStringView(), child.GetQuantity(), trelStringView(),
                          1, 0, 0);
    });
    return fromTree.release();
}

int trelDataManager::FindItemRow(trelStringView name, const trelFileData* table)
{
    if (!table)
        return -1;
    // Whether two names are the same item: folded text, never the collator.
    const trelString folded = trel_FoldCase(name);
    // The first matching row wins, and every cell is folded on each call, so "BOLT.mbfprt" finds a
    // row named bolt.mbfprt; the result is -1 when nothing matches or there is no table.
    for (int row = 0; row < table->GetRowCount(); ++row)
        if (trel_FoldCase(table->GetCellString(row, 0)) == folded)
            return row;
    return -1;
}

bool trelDataManager::FillRowDetailsWithLibrary(trelStringArray& row, int tier, int linkClass, int libraryFlag)
{
    constexpr size_t kCells = 11;
    // Short rows grow to 11 cells; longer rows keep their extra cells.
    if (row.size() < kCells)
        row.resize(kCells);
    trelObjectManager* objectManager = trel_GetObjectManager();
    // Reads the name from cell 0 and the project from cell 5, and writes cells 6 to 10; a tier of
    // 2 becomes "2". Owner and project description stay empty without an object manager.
    row[6] = trel_Format(u"%d", tier);
    row[7] = objectManager ? objectManager->dpGetOwner(row[0]) : trelString();
    row[9] = objectManager ? objectManager->GetProjectDescription(row[5]) : trelString();
    row[8] = trel_Format(u"%d", linkClass);
    row[10] = trel_Format(u"%d", libraryFlag);
    return true;
}

void trelDataManager::SortConfigItemLists(trelConfigEntry* entry, int32_t kind, bool attachments)
{
    if (!entry)
        return;
    // Attachment lists are chosen by kind 1 against any other kind; otherwise the kind's own item
    // list is used. A null entry or list leaves nothing to sort.
    trelItemInfo* list = attachments ? (kind == 1 ? entry->GetAttachments(false) : entry->GetAttachmentWhereUsed(false))
                                     : entry->GetItemInfo(kind, false);
    if (!list)
        return;
    // Items are sorted by type and name first, then each item's configurations by name, as in the
    // test where frame's Alt, Main and Old come out in that order.
    list->SortByTypeAndName();
    list->ResetCursor();
    while (trelItemEntry* item = list->GetNext())
        if (trelConfigInfo* configurations = item->GetConfigInfo())
            configurations->SortByName();
}
