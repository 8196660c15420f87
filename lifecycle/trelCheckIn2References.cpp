// The check-in's reference bookkeeping: circular references, the links
// of the previous revision undone, the configurations' items linked to their
// where-used lists, and the references to documents not in the vault queued
// or resolved.
#include "lifecycle/trelCheckIn2.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelPropertyInfoBridge.h"
#include "datamgr/trelRefQueueManager.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelConfigData.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyData2.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRefQueueEntry.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

namespace {

// Thrown when the new revision would reference a document in its own reference chain.
constexpr int32_t kCircular = 702;

// The where-used kind that answers a reference kind.
int32_t AnsweringKind(int kind)
{
    return kind == TREL_ITEM_KIND_EXT_REFERENCES ? TREL_ITEM_KIND_EXT_WHERE_USED : TREL_ITEM_KIND_WHERE_USED;
}

} // namespace

// A referenced document goes to the parents set when this document is non-model, else to the
// children set; a referencing document goes to the children set when it is itself non-model, else
// to the parents set.
void trelCheckIn2::JoinTreeLinks(trelStringView name, bool referenced)
{
    if (referenced) {
        if (m_bNonModel)
            m_parents.Add(name, 1);
        else
            m_children.Add(name, 1);
        return;
    }
    if (m_pOm->IsNonModelDocument(name))
        m_children.Add(name, 1);
    else
        m_parents.Add(name, 1);
}

// Loaded at most once per name and kept in the map, so later edits through the returned pointer
// build up on one object; a load that fails returns null and is not kept, so a later call tries
// again.
trelDocumentInfo2* trelCheckIn2::GetDocumentInfo(trelStringView name)
{
    const trelString key(name);
    if (auto found = m_documents.find(key); found != m_documents.end())
        return found->second.get();
    auto info = std::make_unique<trelDocumentInfo2>();
    if (!trelDataManager::InitDocumentInfo2(name, info.get(), true))
        return nullptr;
    trelDocumentInfo2* raw = info.get();
    m_documents.emplace(key, std::move(info));
    return raw;
}

void trelCheckIn2::CollectTreeRelatives(trelStringView name, trelStringSet& names)
{
    if (!m_pTree)
        return;
    trelMemTreeItem* item = m_pTree->FindItem(name);
    if (!item)
        return;
    // An item reached along a second path adds nothing new: its relatives
    // were pushed the first time.
    std::unordered_set<trelMemTreeItem*> seen;
    auto visit = [&](trelMemTreeItem* visited) {
        if (!seen.insert(visited).second)
            return 0;
        names.Add(visited->GetName(), 1);
        return 1;
    };
    // A non-model document is walked toward its children, any other toward its parents.
    if (m_pOm->IsNonModelDocument(name))
        item->TraverseChildren(visit, true);
    else
        item->TraverseParents(visit, true);
}

// Collects every name the new revision must not reference: documents queued as waiting for this
// one, their tree relatives, this document and its relatives; a direct reference to any of them is
// refused with 702, while external references are not checked.
void trelCheckIn2::CheckCircularReferences(trelDocRevInfo2* revision)
{
    trelStringSet names(false, 257);
    if (trelRefQueueManager* queue = m_pOm->GetReferencesQueue()) {
        const trelRefQueueEntry key(u"", u"", u"", m_strDoc, u"", 0);
        std::vector<trelRefQueueEntry> rows;
        queue->FindMatching(key, rows);
        for (const trelRefQueueEntry& row : rows)
            names.Add(row.GetDocument(), 1);
        // The queued names are copied out first, so CollectTreeRelatives can grow the set while
        // the loop walks a fixed list.
        trelStringArray waiting;
        names.GetStrings(waiting);
        for (const trelString& name : waiting)
            CollectTreeRelatives(name, names);
    }
    // For a model document its tree parents are collected, so a document that already holds this
    // one in the tree cannot be referenced back; a reference to this document itself is refused
    // too.
    names.Add(m_strDoc, 1);
    CollectTreeRelatives(m_strDoc, names);
    bool circular = false;
    revision->ForEachItem(
        [&](trelItemEntry* item, void*) {
            if (item && names.Contains(item->GetName()))
                circular = true;
        },
        TREL_ITEM_KIND_REFERENCES, nullptr);
    if (circular)
        throw trelError(kCircular);
}

// Undoes the previous latest revision's links of one kind: this document leaves the answering
// where-used list of each configuration it used in every referenced revision, then that revision's
// item lists of the kind are emptied; a missing or obsolete previous revision leaves everything as
// is.
void trelCheckIn2::UnlinkPreviousRevision(int kind)
{
    trelDocumentInfo2* own = GetDocumentInfo(m_strDoc);
    trelDocRevInfo2* previous = own ? own->GetRevInfo(m_strPreviousLatest) : nullptr;
    if (!previous || previous->IsObsolete())
        return;
    trelConfigInfo* configurations = previous->GetConfigInfo();
    configurations->ResetCursor();
    while (trelConfigEntry* holding = configurations->GetNext()) {
        trelItemInfo* items = holding->GetItemInfo(kind, false);
        if (!items)
            continue;
        items->ResetCursor();
        while (trelItemEntry* item = items->GetNext()) {
            const trelString referenced = item->GetName();
            trelString referencedRevision = item->GetRev();
            // An item without a revision stands for the referenced document's latest; with none in
            // the pool it is skipped.
            if (referencedRevision.empty())
                m_pOm->dpGetLatestRevision(referenced, referencedRevision);
            if (referencedRevision.empty())
                continue;
            trelConfigInfo* used = item->GetConfigInfo();
            if (!used)
                continue;
            used->ResetCursor();
            while (trelConfigEntry* usedEntry = used->GetNext()) {
                trelDocumentInfo2* target = GetDocumentInfo(referenced);
                trelDocRevInfo2* targetRevision = target ? target->GetRevInfo(referencedRevision) : nullptr;
                if (!targetRevision || targetRevision->IsObsolete())
                    continue;
                trelConfigEntry* targetConfig = targetRevision->GetConfigInfo()->Find(usedEntry->GetName());
                if (!targetConfig)
                    continue;
                trelItemInfo* whereUsed = targetConfig->GetItemInfo(AnsweringKind(kind), false);
                if (!whereUsed)
                    continue;
                // An entry from the unnamed configuration is removed whole; a named one loses only
                // that configuration, and the entry goes when it has none left.
                if (holding->GetName().empty()) {
                    (void)whereUsed->RemoveEntry(m_strDoc);
                    continue;
                }
                trelItemEntry* mine = whereUsed->Find(m_strDoc);
                if (!mine)
                    continue;
                if (trelConfigInfo* mineConfigs = mine->GetConfigInfo()) {
                    (void)mineConfigs->Remove(holding->GetName());
                    if (mineConfigs->GetCount() == 0)
                        (void)whereUsed->RemoveEntry(m_strDoc);
                }
            }
        }
    }
    // The item lists are emptied only after the loop above, which reads them.
    configurations->ResetCursor();
    while (trelConfigEntry* holding = configurations->GetNext())
        if (trelItemInfo* items = holding->GetItemInfo(kind, false))
            (void)items->Clear();
}

bool trelCheckIn2::ProcessConfigurations(trelConfigInfo* list, int kind, trelPropertyInfo* properties,
                                         trelPropertyData2* table)
{
    (void)properties;
    // Returns false only for a missing list or table; otherwise every entry is handled and true is
    // returned.
    if (!list || !table)
        return false;
    list->ResetCursor();
    // The entries, and below them each item list, are gathered first so the loops do not rely on
    // the list cursors while the calls inside run.
    std::vector<trelConfigEntry*> entries;
    while (trelConfigEntry* entry = list->GetNext())
        entries.push_back(entry);
    for (trelConfigEntry* entry : entries) {
        if (kind == kSameRevision) {
            entry->LoadWhereUsed(true);
            entry->LoadExtWhereUsed(true);
        }
        const trelString name = entry->GetName();
        // Only named configurations write their properties into the table, duplicates removed
        // first, under the configuration's name.
        if (!name.empty()) {
            if (trelPropertyInfo* configProperties = entry->GetProperties(false)) {
                (void)configProperties->RemoveDuplicates();
                (void)trelPropertyInfoBridge::ToPropertyData(configProperties, table, &m_standardNames, name);
            }
        }
        for (int32_t referenceKind : {TREL_ITEM_KIND_REFERENCES, TREL_ITEM_KIND_EXT_REFERENCES}) {
            trelItemInfo* items = entry->GetItemInfo(referenceKind, false);
            if (!items)
                continue;
            std::vector<trelItemEntry*> itemList;
            items->ResetCursor();
            while (trelItemEntry* item = items->GetNext())
                itemList.push_back(item);
            for (trelItemEntry* item : itemList) {
                const trelString referenced = item->GetName();
                // In the vault, an empty revision takes the latest; if that revision exists the
                // item is linked, and also queued when its document is not revision managed; if
                // not, it is linked and queued. A document not in the vault is queued and its
                // revision cleared, to be set when that document is checked in.
                if (m_pOm->dpExists(referenced, u"")) {
                    if (item->GetRev().empty()) {
                        trelString latest;
                        m_pOm->dpGetLatestRevision(referenced, latest);
                        (void)item->SetRev(latest);
                    }
                    if (m_pOm->dpExists(referenced, item->GetRev())) {
                        LinkWhereUsed(name, item, referenceKind);
                        if (m_pOm->IsNotRevisionManaged(referenced, u""))
                            QueueReference(name, item, referenceKind);
                    } else {
                        LinkWhereUsed(name, item, referenceKind);
                        QueueReference(name, item, referenceKind);
                    }
                } else {
                    QueueReference(name, item, referenceKind);
                    (void)item->SetRev(u"");
                }
            }
        }
    }
    return true;
}

void trelCheckIn2::LinkWhereUsed(trelStringView configuration, trelItemEntry* item, int kind)
{
    if (!item)
        throw trelError(TREL_ERR_GENERAL);
    const trelString referenced = item->GetName();
    trelString referencedRevision = item->GetRev();
    if (referencedRevision.empty())
        m_pOm->dpGetLatestRevision(referenced, referencedRevision);
    trelConfigInfo* used = item->GetConfigInfo();
    if (!used)
        return;
    // A reference with no used configuration gets one unnamed entry with quantity 1, so the loop
    // below links it once.
    if (used->GetCount() == 0)
        if (trelConfigEntry* added = used->AddEntry())
            (void)added->SetInfo(u"", u"", u"", 1, 0);
    trelRefQueueManager* queue =
        kind == TREL_ITEM_KIND_EXT_REFERENCES ? m_pOm->GetExtWhereUsedQueue() : m_pOm->GetReferencesQueue();
    used->ResetCursor();
    std::vector<trelConfigEntry*> usedEntries;
    while (trelConfigEntry* e = used->GetNext())
        usedEntries.push_back(e);
    for (trelConfigEntry* usedEntry : usedEntries) {
        trelDocumentInfo2* target = GetDocumentInfo(referenced);
        if (!target)
            continue;
        trelDocRevInfo2* targetRevision = target->GetRevInfo(referencedRevision);
        trelConfigEntry* targetConfig = nullptr;
        if (targetRevision && !targetRevision->IsObsolete())
            targetConfig = targetRevision->GetConfigInfo()->Find(usedEntry->GetName());
        // When the target revision is missing, obsolete or lacks the used configuration, a queue
        // row waits for it unless the item is Not Revision Managed; nothing is linked for that
        // configuration.
        if (!targetConfig) {
            if (item->GetRev() != TREL_NOT_REVISION_MANAGED && queue) {
                trelRefQueueEntry row;
                if (row.Set(m_strDoc, m_strRev, configuration, referenced, usedEntry->GetName(), 0))
                    (void)queue->Add(row, true);
            }
            continue;
        }
        trelItemInfo* whereUsed = targetConfig->GetItemInfo(AnsweringKind(kind), true);
        if (!whereUsed)
            continue;
        // This document's entry in the target's where-used list is found or added, set to this
        // revision and the item's link type, and its configuration entry carries the used quantity
        // in the vault state.
        trelItemEntry* mine = whereUsed->Find(m_strDoc);
        if (!mine) {
            mine = whereUsed->AddEntry();
            (void)mine->SetName(m_strDoc); // the document type too
        }
        (void)mine->SetInfo(m_strDoc, m_strRev, u"", u"", u"", u"", 0);
        mine->SetLinkType(item->GetLinkType());
        trelConfigInfo* mineConfigs = mine->GetConfigInfo();
        trelConfigEntry* mineConfig = mineConfigs->Find(configuration);
        if (!mineConfig)
            mineConfig = mineConfigs->AddEntry();
        (void)mineConfig->SetName(configuration);
        (void)mineConfig->SetQuantity(usedEntry->GetQuantity());
        (void)mineConfig->SetState(TREL_CONFIG_STATE_IN_VAULT);
        // Only direct references change the tree link sets.
        if (kind == TREL_ITEM_KIND_REFERENCES)
            JoinTreeLinks(referenced, true);
    }
}

void trelCheckIn2::QueueReference(trelStringView configuration, trelItemEntry* item, int kind)
{
    if (!item)
        throw trelError(TREL_ERR_GENERAL);
    trelRefQueueManager* queue =
        kind == TREL_ITEM_KIND_EXT_REFERENCES ? m_pOm->GetExtWhereUsedQueue() : m_pOm->GetReferencesQueue();
    const bool notManaged = item->GetRev() == TREL_NOT_REVISION_MANAGED;
    // An item referenced from the unnamed configuration gets one row without configurations,
    // carrying its link type.
    if (configuration.empty() && !notManaged && queue) {
        trelRefQueueEntry row;
        if (row.Set(m_strDoc, m_strRev, u"", item->GetName(), u"", item->GetLinkType()))
            (void)queue->Add(row, true);
    }
    trelConfigInfo* used = item->GetConfigInfo();
    if (!used)
        return;
    used->ResetCursor();
    // Every used configuration is marked not in the vault; one row per configuration is queued,
    // except for Not Revision Managed items or when there is no queue.
    while (trelConfigEntry* usedEntry = used->GetNext()) {
        (void)usedEntry->SetState(TREL_CONFIG_STATE_NOT_IN_VAULT);
        if (notManaged || !queue)
            continue;
        trelRefQueueEntry row;
        if (row.Set(m_strDoc, m_strRev, configuration, item->GetName(), usedEntry->GetName(), item->GetLinkType()))
            (void)queue->Add(row, true);
    }
}

void trelCheckIn2::ResolveQueuedReferences(trelConfigInfo* list, int kind, bool marker)
{
    trelRefQueueManager* queue =
        kind == TREL_ITEM_KIND_EXT_REFERENCES ? m_pOm->GetExtWhereUsedQueue() : m_pOm->GetReferencesQueue();
    if (!queue || !list)
        return;
    // The key names only this document as the referenced one, so the rows found are references
    // waiting for it.
    const trelRefQueueEntry key(u"", u"", u"", m_strDoc, u"", 0);
    std::vector<trelRefQueueEntry> rows;
    queue->FindMatching(key, rows);
    // When rows exist, all tree parents of this document's existing tree item join the parents
    // set.
    if (!rows.empty() && m_pOm->dpExists(m_strDoc, u"") && m_pTree) {
        if (trelMemTreeItem* own = m_pTree->FindItem(m_strDoc)) {
            trelMemTreeItemList parents;
            own->GetParents(parents);
            for (trelMemTreeItem* parent : parents)
                if (parent)
                    m_parents.Add(parent->GetName(), 1);
        }
    }
    for (const trelRefQueueEntry& row : rows) {
        const trelString& referencing = row.GetDocument();
        const trelString& referencingRevision = row.GetRevision();
        const trelString& referencingConfig = row.GetConfiguration();
        const trelString& wantedConfig = row.GetReferencedConfiguration();
        const int32_t linkType = row.GetNumber();
        trelDocumentInfo2* source = GetDocumentInfo(referencing);
        trelDocRevInfo2* sourceRevision = source ? source->GetRevInfo(referencingRevision) : nullptr;
        if (!sourceRevision || sourceRevision->IsObsolete())
            continue;
        trelConfigEntry* sourceConfig = sourceRevision->GetConfigInfo()->Find(referencingConfig);
        if (!sourceConfig)
            continue;
        trelItemInfo* items = sourceConfig->GetItemInfo(kind, true);
        if (!items)
            continue;
        // The referencing revision's item for this document is found or added and pointed at this
        // revision; its entry for the wanted configuration is added with quantity 1 when missing.
        trelItemEntry* item = items->Find(m_strDoc);
        if (!item) {
            item = items->AddEntry();
            (void)item->SetName(m_strDoc);
        }
        item->SetLinkType(linkType);
        (void)item->SetRev(m_strRev);
        trelConfigInfo* itemConfigs = item->GetConfigInfo();
        trelConfigEntry* itemConfig = itemConfigs->Find(wantedConfig);
        if (!itemConfig) {
            itemConfig = itemConfigs->AddEntry();
            (void)itemConfig->SetQuantity(1);
        }
        (void)itemConfig->SetName(wantedConfig);
        // An unnamed wanted configuration missing from this revision's list is added to it; a
        // named one leaves the row queued, its item already updated but not marked in the vault.
        trelConfigEntry* ownConfig = list->Find(wantedConfig);
        if (!ownConfig) {
            if (!wantedConfig.empty())
                continue; // stays queued until a revision has that configuration
            ownConfig = list->AddEntry();
        }
        (void)itemConfig->SetState(TREL_CONFIG_STATE_IN_VAULT);
        trelItemInfo* whereUsed = ownConfig->GetItemInfo(AnsweringKind(kind), true);
        if (whereUsed) {
            trelItemEntry* theirs = whereUsed->Find(referencing);
            if (!theirs) {
                theirs = whereUsed->AddEntry();
                (void)theirs->SetName(referencing); // the document type too
            }
            // A where-used entry from another revision of the referencing document loses its
            // configurations before this row's configuration is appended.
            if (theirs->GetRev() != referencingRevision)
                theirs->GetConfigInfo()->Clear();
            (void)theirs->SetInfo(referencing, referencingRevision, u"", u"", u"", u"", 0);
            if (trelConfigEntry* added = theirs->GetConfigInfo()->AddEntry())
                (void)added->SetInfo(referencingConfig, u"", u"", itemConfig->GetQuantity(),
                                     TREL_CONFIG_STATE_IN_VAULT);
            theirs->SetLinkType(linkType);
        }
        // A marker's check-in leaves the rows in the queue; any other removes each row that got
        // this far.
        if (!marker)
            (void)queue->RemoveMatching(row, true);
        if (kind == TREL_ITEM_KIND_REFERENCES)
            JoinTreeLinks(referencing, false);
    }
}
