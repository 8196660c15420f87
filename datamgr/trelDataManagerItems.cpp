// The data manager's getters of a revision's configuration and item tables,
// and the filling of configuration lists from the item tables.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelItemData.h"
#include "foundation/trelFS.h"
#include "foundation/trelSafeName.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelConfigData.h"
#include "records/trelConfigInfo.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRecordServices.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <unordered_set>

namespace {

// The project given, else the document pool's.
trelString ResolveProject(trelStringView document, trelStringView project)
{
    // Stays empty when no object manager is installed.
    trelString resolved(project);
    if (resolved.empty())
        if (trelObjectManager* objectManager = trel_GetObjectManager())
            objectManager->dpGetProject(document, resolved);
    return resolved;
}

// The revision given, else the document pool's latest.
trelString ResolveRevision(trelStringView document, trelStringView revision)
{
    // Stays empty when no object manager is installed.
    trelString resolved(revision);
    if (resolved.empty())
        if (trelObjectManager* objectManager = trel_GetObjectManager())
            objectManager->dpGetLatestRevision(document, resolved);
    return resolved;
}

// The document's folder when it exists, else empty. When it may exist but
// cannot be looked at (an error other than "not found", or something else
// under its name), readFault (when given) is set: its tables are not known
// to be missing.
trelString ExistingDocFolder(trelStringView document, trelStringView project, bool* readFault = nullptr)
{
    // No folder path means empty, and readFault is left alone.
    trelString folder = trelFS::GetDocFolder(document, project);
    if (folder.empty())
        return trelString();
    if (trelFileSystem::IsDirectory(folder))
        return folder;
    bool exists = false;
    // readFault is only ever set, never cleared, so callers start it false. A file under the
    // folder's name gives exists true and a fault; a plain "not found" gives neither.
    if (readFault && (trelFileSystem::Exists(folder, exists) != 0 || exists))
        *readFault = true;
    return trelString();
}

} // namespace

trelConfigData* trelDataManager::GetConfigData(trelStringView document, trelStringView revision, trelStringView project,
                                               bool* readFault)
{
    const trelString resolvedProject = ResolveProject(document, project);
    const trelString resolvedRevision = ResolveRevision(document, revision);
    // The revision label is checked before it becomes part of a path; an unresolved project or an
    // unsafe label returns null without touching readFault.
    if (resolvedProject.empty() || !trel_IsSafeRevisionLabel(resolvedRevision))
        return nullptr;
    const trelString folder = ExistingDocFolder(document, resolvedProject, readFault);
    if (folder.empty())
        return nullptr;
    auto table = std::make_unique<trelConfigData>();
    // The table sits in the revision's subfolder, as C\zqconfig.trel for revision C of the test's
    // top.mbfasm; the caller owns the returned table.
    if (!LoadTable(*table, trel_Format(u"%s\\%s\\zqconfig.trel", folder, resolvedRevision))) {
        // A missing table loads empty: this one is there and unreadable.
        if (readFault)
            *readFault = true;
        return nullptr;
    }
    return table.release();
}

bool trelDataManager::CopyConfigData(trelStringView document, trelStringView revision, trelFileData& target,
                                     trelStringView project)
{
    // No readFault is passed, so a missing table and an unreadable one both just give false.
    std::unique_ptr<trelConfigData> table(GetConfigData(document, revision, project));
    if (!table)
        return false;
    trelFileData::Copy(*table, target, false);
    return true;
}

trelString trelDataManager::GetActiveConfiguration(trelStringView document, trelStringView revision,
                                                   trelStringView project)
{
    std::unique_ptr<trelConfigData> table(GetConfigData(document, revision, project));
    // A null table comes alike from an unresolved project, an unsafe label, a missing folder or an
    // unreadable table; each of them falls to the configuration the client recorded.
    if (table)
        return table->GetFirstConfig();
    // A document not in the vault yet: the configuration its client recorded.
    if (trelObjectManager* objectManager = trel_GetObjectManager())
        return objectManager->GetCreatedTimeManager()->GetConfig(document);
    // Empty when no object manager is installed.
    return trelString();
}

trelItemData* trelDataManager::GetItemData(trelStringView document, trelStringView revision, int32_t kind,
                                           trelStringView project, bool swap, bool* readFault, bool folderSeen)
{
    const trelString resolvedProject = ResolveProject(document, project);
    const trelString resolvedRevision = ResolveRevision(document, revision);
    // With folderSeen the folder is only located, not checked, and this step sets no readFault.
    if (resolvedProject.empty() || (folderSeen ? trelFS::GetDocFolder(document, resolvedProject)
                                               : ExistingDocFolder(document, resolvedProject, readFault))
                                       .empty())
        return nullptr;
    // The path depends on kind and on swap; an empty path gives null.
    const trelString path = trelItemData::GetItemDataPath(document, resolvedRevision, resolvedProject, kind, swap);
    if (path.empty())
        return nullptr;
    auto table = std::make_unique<trelItemData>();
    if (!LoadTable(*table, path)) {
        // A missing table loads empty: this one is there and unreadable.
        if (readFault)
            *readFault = true;
        return nullptr;
    }
    // A table with another index column is upgraded in memory each time it is read. The argument
    // is 1 for a non-CAD document, and 0 otherwise, including when no object manager is installed.
    if (table->GetIndexColumn() != trelItemData::kVersion) {
        // Old rows of a non-CAD document are its attachments.
        trelObjectManager* objectManager = trel_GetObjectManager();
        table->Upgrade(objectManager && objectManager->IsNonCadDocument(document) ? 1 : 0);
    }
    return table.release();
}

trelItemData* trelDataManager::CreateItemData(trelStringView document, trelStringView revision, trelStringView project,
                                              int32_t kind)
{
    const trelString resolvedProject = ResolveProject(document, project);
    const trelString resolvedRevision = ResolveRevision(document, revision);
    // An empty table bound to the path of that kind; nothing is loaded, and the result is null
    // when no file path could be made.
    auto table = std::make_unique<trelItemData>(document, resolvedRevision, resolvedProject, kind);
    if (table->GetFilePath().empty())
        return nullptr;
    return table.release();
}

namespace {

// The values of one item table row.
struct ItemRow {
    // Cells in file order: name, revision, configuration, quantity, parent configuration, state,
    // library flag, link type. The test row "bolt.mbfprt A M6 2 Big 1 0 0" reads as bolt at
    // revision A, configuration M6, quantity 2, under Big, state 1.
    trelString name, revision, configuration, parentConfiguration;
    int32_t quantity = 0, state = 0, libraryDoc = 0, linkType = 0;
    trelString description, number, project, projectDescription;
};

ItemRow ReadRow(const trelItemData& table, int row)
{
    ItemRow r;
    r.name = table.GetCellString(row, 0);
    r.revision = table.GetCellString(row, 1);
    r.configuration = table.GetCellString(row, 2);
    r.quantity = table.GetCellInt(row, 3);
    r.parentConfiguration = table.GetCellString(row, 4);
    r.state = table.GetCellInt(row, 5);
    r.libraryDoc = table.GetCellInt(row, 6);
    r.linkType = table.GetCellInt(row, 7);
    // What the vault knows of an item at a revision it holds.
    if (!r.revision.empty() && r.state == 1) {
        trelDocumentBasics basics;
        // Description, number and project stay empty when the revision is empty, the state is not
        // 1, or the record lookup fails.
        if (trel_RecordDocumentBasics(r.name, basics)) {
            r.description = basics.description;
            r.number = basics.number;
            r.project = basics.project;
            if (trelObjectManager* objectManager = trel_GetObjectManager())
                r.projectDescription = objectManager->GetProjectDescription(r.project);
        }
    }
    return r;
}

} // namespace

void trelDataManager::LoadConfigInfo(trelConfigInfo* configInfo, trelStringView document, trelStringView revision,
                                     int32_t kind, int32_t mode, trelStringView project, bool* readFault)
{
    // A null target, or a kind outside the range, loads nothing.
    if (!configInfo || kind < TREL_ITEM_KIND_REFERENCES || kind > TREL_ITEM_KIND_EXT_WHERE_USED)
        return;
    // Mode 0 fills the attachment lists, from the other table of the pair.
    if (mode == 0 && kind != TREL_ITEM_KIND_REFERENCES && kind != TREL_ITEM_KIND_WHERE_USED)
        return;
    // swap is true only in mode 0; readFault is passed down so that an unreadable table can be
    // told from a missing one.
    std::unique_ptr<trelItemData> table(GetItemData(document, revision, kind, project, mode == 0, readFault));
    // A table with any other column count is ignored as a whole.
    if (!table || table->GetColCount() != trelItemData::kColumns)
        return;
    const bool whereUsedKind = kind == TREL_ITEM_KIND_WHERE_USED || kind == TREL_ITEM_KIND_EXT_WHERE_USED;
    // Looked up once, and only for where-used kinds.
    const trelString active = whereUsedKind ? GetActiveConfiguration(document, revision, project) : trelString();

    std::unordered_set<trelItemInfo*> filled;
    for (int row = 0; row < table->GetRowCount(); ++row) {
        ItemRow r = ReadRow(*table, row);
        if (r.name.empty())
            continue;
        // A where-used row that names a configuration but no parent configuration is filed under
        // the active one.
        if (whereUsedKind && r.parentConfiguration.empty() && !r.configuration.empty())
            r.parentConfiguration = active;

        // Rows group under the entry named by their parent configuration, with an empty name
        // giving the unnamed entry; each entry is created when first met.
        trelConfigEntry* entry = configInfo->Find(r.parentConfiguration);
        if (!entry) {
            entry = configInfo->AddEntry();
            entry->SetName(r.parentConfiguration);
        }
        trelItemInfo* list = nullptr;
        if (mode == 0)
            list =
                kind == TREL_ITEM_KIND_REFERENCES ? entry->GetAttachments(true) : entry->GetAttachmentWhereUsed(true);
        else
            list = entry->GetItemInfo(kind, true);
        if (!list)
            continue;

        // Items are matched by name within the chosen list. The first row of a name sets the
        // item's revision, description, number, project, library flag and link type; later rows
        // only add configurations.
        trelItemEntry* item = list->Find(r.name);
        if (!item) {
            // In mode 1 a link-type-1 where-used row cannot start an item, but it joins one
            // already listed; that is how frame gets Old in the test while sheet.doc is dropped.
            // In mode 0, only link-type-1 rows start items.
            if (mode == 1 && whereUsedKind && r.linkType == 1)
                continue;
            if (mode == 0 && r.linkType != 1)
                continue;
            item = list->AddEntry();
            item->SetName(r.name);
            item->SetRev(r.revision);
            item->SetDesc(r.description);
            item->SetNumber(r.number);
            item->SetProject(r.project);
            item->SetProjectDesc(r.projectDescription);
            item->SetIsLibraryDoc(r.libraryDoc);
            item->SetLinkType(r.linkType);
        }
        // A reference row with a parent configuration but no configuration of its own takes the
        // referenced document's active configuration.
        if (!whereUsedKind && r.configuration.empty() && !r.parentConfiguration.empty())
            r.configuration = GetActiveConfiguration(r.name, r.revision, trelString());
        // A referenced configuration of a revision the vault holds describes
        // itself: its own Description and Number, else the document's.
        if (!whereUsedKind && !r.configuration.empty() && !r.revision.empty()) {
            trelObjectManager* objectManager = trel_GetObjectManager();
            // Only documents the pool holds at that revision are asked; the others keep the values
            // from ReadRow.
            if (objectManager && objectManager->dpExists(r.name, r.revision)) {
                r.description =
                    objectManager->GetConfigProperty(r.name, r.revision, r.configuration, u"Description", true);
                r.number = objectManager->GetConfigProperty(r.name, r.revision, r.configuration, u"Number", true);
            }
        }

        trelConfigInfo* itemConfigs = item->GetConfigInfo();
        trelConfigEntry* itemConfig = itemConfigs->Find(r.configuration);
        if (itemConfig) {
            // A repeated configuration adds its quantity, as bolt's M6 rows of 2 and 3 make 5. A
            // repeat with an empty revision forces state 2, and its description and number are not
            // updated.
            itemConfig->SetQuantity(itemConfig->GetQuantity() + r.quantity);
            if (r.revision.empty())
                itemConfig->SetState(2);
        } else {
            itemConfig = itemConfigs->AddEntry();
            // A new configuration takes the row's quantity and state, with an empty alternate and
            // description, plus its own Description and Number properties.
            itemConfig->SetInfo(r.configuration, trelString(), trelString(), r.quantity, r.state);
            trelPropertyInfo* properties = itemConfig->GetProperties(true);
            properties->SetValue(u"Description", r.description);
            properties->SetValue(u"Number", r.number);
        }
        // A set, so each list that any row fed is marked once; lists that got no rows are not
        // marked.
        filled.insert(list);
    }
    // What the vault holds is not a change.
    for (trelItemInfo* list : filled) {
        list->SetChanged(false, true);
        list->SetFilledFromVault(true);
    }
}
