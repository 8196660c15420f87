/*
 * Keeps a revision's configurations as an ordered list of entries and, with file data enabled,
 * fills them once from the configuration table on first access. Lookups, counts and the shared
 * cursor all call LoadFileData first, and name matches ignore case. Saving rebuilds each changed
 * item table from the entries' lists and keeps stored rows those lists do not cover. The tables
 * are handed over only when no read fault occurred. CreateItemData instead builds a full table,
 * settling empty revisions and unknown states through the object manager.
 */
#include "records/trelConfigInfo.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "foundation/trelChangedFileData.h"
#include "platform/trelCaseFold.h"
#include "records/trelConfigData.h"
#include "records/trelItemInfo.h"
#include "server/trelObjectManager.h"

#include <algorithm>

trelConfigInfo::trelConfigInfo(QueryInfo* parent) : trelQueryNode(trelQueryRules::ConfigInfo, parent) {}

trelConfigInfo::~trelConfigInfo() = default;

// Entries read from a message answer to this record, and Clear, which also rewinds the cursor,
// serves as the list's reset.
void trelConfigInfo::DescribeFields(trelFieldVisitor& v)
{
    v.List(
        u"Size", m_arrEntries, [this] { return std::make_unique<trelConfigEntry>(this); }, [this] { Clear(); });
}

trelConfigEntry* trelConfigInfo::AddEntry()
{
    // The new entry takes the record's file-data flag, and under preload its lists count as
    // loaded, so they never read their own tables.
    auto entry = std::make_unique<trelConfigEntry>(this);
    entry->EnableFileData(m_bFileDataEnabled);
    if (m_bPreload)
        entry->MarkAllLoaded();
    m_arrEntries.push_back(std::move(entry));
    return m_arrEntries.back().get();
}

void trelConfigInfo::ResetCursor()
{
    LoadFileData();
    m_nCursor = 0;
}

trelConfigEntry* trelConfigInfo::GetNext()
{
    LoadFileData();
    if (m_nCursor >= m_arrEntries.size())
        return nullptr;
    return m_arrEntries[m_nCursor++].get();
}

int trelConfigInfo::GetCount()
{
    LoadFileData();
    return static_cast<int>(m_arrEntries.size());
}

trelConfigEntry* trelConfigInfo::Find(trelStringView name)
{
    LoadFileData();
    // Returns the first match, so of two names differing only in case the later one is unreachable
    // here.
    for (const auto& entry : m_arrEntries)
        if (trel_EqualsNoCase(entry->GetName(), name))
            return entry.get();
    return nullptr;
}

bool trelConfigInfo::Remove(trelStringView name)
{
    LoadFileData();
    for (size_t i = 0; i < m_arrEntries.size(); ++i) {
        if (trel_EqualsNoCase(m_arrEntries[i]->GetName(), name)) {
            m_arrEntries.erase(m_arrEntries.begin() + static_cast<std::ptrdiff_t>(i));
            // Keeps the same entry next: with cursor 3 and entry 1 removed, the cursor becomes 2,
            // where the former entry 3 now sits. Removing the entry at the cursor leaves the
            // cursor unchanged, so its successor comes next.
            if (m_nCursor > i)
                --m_nCursor;
            m_bChanged = true;
            return true;
        }
    }
    return false;
}

int32_t trelConfigInfo::GetTotalQuantity()
{
    LoadFileData();
    // Summed in 64 bits, then clamped: two quantities of 2147483647 total 4294967294, which
    // returns as 2147483647.
    int64_t total = 0;
    for (const auto& entry : m_arrEntries)
        total += entry->GetQuantity();
    return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

void trelConfigInfo::SortByName()
{
    // Stable, so names equal apart from case keep their order; the cursor is not reset and entries
    // are not loaded first.
    std::stable_sort(m_arrEntries.begin(), m_arrEntries.end(),
                     [](const auto& a, const auto& b) { return trel_CompareNoCase(a->GetName(), b->GetName()) < 0; });
}

void trelConfigInfo::Clear()
{
    // m_bLoaded stays set, so after a clear the entries are not loaded again from the table.
    m_arrEntries.clear();
    m_nCursor = 0;
}

void trelConfigInfo::ForEachItem(const std::function<void(trelItemEntry*, void*)>& callback, int32_t kind,
                                 void* context)
{
    // Uses the record's own cursor and each list's cursor, leaving both at the end; entries
    // without a list of this kind are skipped, and none is created.
    ResetCursor();
    while (trelConfigEntry* entry = GetNext()) {
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (!items)
            continue;
        items->ResetCursor();
        while (trelItemEntry* item = items->GetNext())
            callback(item, context);
    }
}

bool trelConfigInfo::HasItems(int32_t kind)
{
    LoadFileData();
    for (const auto& entry : m_arrEntries) {
        // Looking up a list may load it from its table, but never creates an empty one.
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (items && items->GetCount() > 0)
            return true;
    }
    return false;
}

bool trelConfigInfo::EnableFileData(bool enable)
{
    m_bFileDataEnabled = enable;
    return true;
}

bool trelConfigInfo::LoadFileData()
{
    // Loads at most once; with file data disabled nothing is read, and every call returns true.
    if (!m_bFileDataEnabled || m_bLoaded)
        return true;
    __DocRevProject key(*this);
    trelDataManager dataManager;
    bool readFault = false;
    std::unique_ptr<trelConfigData> table(
        dataManager.GetConfigData(key.m_strDocument, key.m_strRevision, key.m_strProject, &readFault));
    if (table) {
        table->ResetRowCursor();
        trelString name, alt, description;
        // Table rows enter with quantity 0 and unknown state, in table order.
        while (table->GetNextConfig(name, alt, description))
            AddEntry()->SetInfo(name, alt, description, 0, TREL_CONFIG_STATE_UNKNOWN);
    }
    // The unnamed configuration, always last.
    AddEntry()->SetInfo(trelString(), trelString(), trelString(), 0, TREL_CONFIG_STATE_IN_VAULT);
    // Set before the preload passes, so any call they make back into this record's accessors finds
    // it loaded instead of loading again.
    m_bLoaded = true;
    if (m_bPreload) {
        static constexpr int32_t kPasses[][2] = {{1, 2}, {3, 2}, {2, 2}, {4, 2}, {1, 0}, {2, 0}};
        for (const auto& pass : kPasses)
            dataManager.LoadConfigInfo(this, key.m_strDocument, key.m_strRevision, pass[0], pass[1], key.m_strProject,
                                       &readFault);
        // After the passes every entry's lists count as loaded, so none reads its own table later.
        for (const auto& entry : m_arrEntries)
            entry->MarkAllLoaded();
    }
    if (readFault)
        m_bReadFault = true;
    return true;
}

bool trelConfigInfo::HasReadFault() const
{
    if (m_bReadFault)
        return true;
    for (const auto& entry : m_arrEntries)
        if (entry->HasReadFault())
            return true;
    return false;
}

namespace {

// Rows of an item table of the kind that an item list of this record holds:
// where-used lists hold every row, and so does every list filled by the
// preload; the other lists hold the rows of link type 0 only.
bool ListsHoldLinkType(int32_t kind, bool preloaded, int32_t linkType)
{
    // Example: a references row of link type 1 is held only when preloaded; otherwise it is a
    // stored row to keep.
    return kind == TREL_ITEM_KIND_WHERE_USED || preloaded || linkType == 0;
}

// Whether one of the first rows of the table stands for the same item row
// as the source row: item, item configuration, parent configuration and link
// type alike (the revision and the numbers may have changed since).
bool HoldsItemRow(const trelItemData& table, int rows, const trelItemData& source, int sourceRow)
{
    // Only the first rows rows are scanned; the caller passes the count built from lists, so
    // stored rows appended meanwhile never match one another.
    for (int row = 0; row < rows; ++row)
        if (trel_EqualsNoCase(table.GetCellString(row, 0), source.GetCellString(sourceRow, 0)) &&
            trel_EqualsNoCase(table.GetCellString(row, 2), source.GetCellString(sourceRow, 2)) &&
            trel_EqualsNoCase(table.GetCellString(row, 4), source.GetCellString(sourceRow, 4)) &&
            table.GetCellInt(row, 7) == source.GetCellInt(sourceRow, 7))
            return true;
    return false;
}

} // namespace

// Returns a new table the caller owns, or null when the table cannot be made, no list of this kind
// changed, or reading the stored table faulted.
trelItemData* trelConfigInfo::BuildChangedTable(int32_t kind, const __DocRevProject& key, bool& readFault)
{
    LoadFileData();
    trelDataManager dataManager;
    std::unique_ptr<trelItemData> table(
        dataManager.CreateItemData(key.m_strDocument, key.m_strRevision, key.m_strProject, kind));
    if (!table)
        return nullptr;

    bool changed = false;
    for (const auto& entry : m_arrEntries) {
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (items && items->IsChanged())
            changed = true;
    }
    if (!changed)
        return nullptr;

    for (const auto& entry : m_arrEntries) {
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (!items)
            continue;
        const trelString parent = entry->GetName();
        items->ResetCursor();
        while (trelItemEntry* item = items->GetNext()) {
            trelConfigInfo* configs = item->GetConfigInfo();
            if (!configs || configs->GetCount() == 0) {
                // An item without configurations gives one row with an empty item configuration
                // and quantity 1; its state follows whether it has a revision.
                table->AddItem(item->GetName(), item->GetRev(), trelString(), 1, parent,
                               item->GetRev().empty() ? TREL_CONFIG_STATE_NOT_IN_VAULT : TREL_CONFIG_STATE_IN_VAULT,
                               item->GetIsLibraryDoc(), item->GetLinkType());
                continue;
            }
            configs->ResetCursor();
            while (trelConfigEntry* config = configs->GetNext())
                table->AddItem(item->GetName(), item->GetRev(), config->GetName(), config->GetQuantity(), parent,
                               config->GetState(), item->GetIsLibraryDoc(), item->GetLinkType());
        }
    }

    // Keep the stored rows that no list of this record held.
    const bool preloaded = m_bPreload && m_bFileDataEnabled;
    // Preloaded lists hold every row, so in that case no stored row is kept.
    std::unique_ptr<trelItemData> stored(
        dataManager.GetItemData(key.m_strDocument, key.m_strRevision, kind, key.m_strProject, false, &readFault));
    if (readFault)
        return nullptr; // the rows to keep are not known
    // A stored table with another column count contributes no rows.
    if (stored && stored->GetColCount() == trelItemData::kColumns) {
        const int built = table->GetRowCount();
        trelStringArray cells;
        // Stored rows whose link type the lists hold, or that match a built row, are dropped; a
        // row that cannot be read is skipped.
        for (int row = 0; row < stored->GetRowCount(); ++row)
            if (!ListsHoldLinkType(kind, preloaded, stored->GetCellInt(row, 7)) &&
                !HoldsItemRow(*table, built, *stored, row) && stored->GetRow(row, cells))
                table->AddRowFromArray(cells);
    }
    return table.release();
}

bool trelConfigInfo::SaveFileData(trelChangedFileData* changed)
{
    if (!changed)
        return false;
    __DocRevProject key(*this);
    std::vector<std::unique_ptr<trelItemData>> tables;
    bool readFault = false;
    // Kinds are walked by value from references to external where-used, and the walk stops at the
    // first read fault.
    for (int32_t kind = TREL_ITEM_KIND_REFERENCES; kind <= TREL_ITEM_KIND_EXT_WHERE_USED && !readFault; ++kind)
        if (trelItemData* table = BuildChangedTable(kind, key, readFault))
            tables.emplace_back(table);
    // A table that was there but could not be read is not written over from
    // lists that lack its rows; nor is any other of the revision, so that
    // the caller fails whole. (Checked after the build, which loads lists.)
    if (readFault || HasReadFault())
        return false;
    // Only here do the tables leave the vector; on failure the vector frees them, so nothing
    // partial is handed over.
    for (auto& table : tables)
        changed->AddOwnedFileData(table.release());
    return true;
}

// Builds the whole table from the lists on each call, without checking for changes or keeping
// stored rows.
trelItemData* trelConfigInfo::CreateItemData(int32_t kind)
{
    LoadFileData();
    __DocRevProject key(*this);
    trelDataManager dataManager;
    std::unique_ptr<trelItemData> table(
        dataManager.CreateItemData(key.m_strDocument, key.m_strRevision, key.m_strProject, kind));
    if (!table)
        return nullptr;
    trelObjectManager* objectManager = trel_GetObjectManager();
    for (const auto& entry : m_arrEntries) {
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (!items)
            continue;
        const trelString parent = entry->GetName();
        items->ResetCursor();
        while (trelItemEntry* item = items->GetNext()) {
            trelString revision = item->GetRev();
            // An empty revision is filled with the latest one from the object manager; without a
            // manager it stays empty.
            if (revision.empty() && objectManager)
                objectManager->dpGetLatestRevision(item->GetName(), revision);
            trelConfigInfo* configs = item->GetConfigInfo();
            // Unlike BuildChangedTable, an item without a configuration record gives no row.
            if (!configs)
                continue;
            configs->ResetCursor();
            while (trelConfigEntry* config = configs->GetNext()) {
                // An unknown state is settled once and written back into the item's configuration
                // entry, so later tables reuse it; without an object manager it becomes not in
                // vault.
                if (config->GetState() == TREL_CONFIG_STATE_UNKNOWN) {
                    const bool inPool = objectManager && objectManager->dpExists(item->GetName(), revision);
                    config->SetState(inPool ? TREL_CONFIG_STATE_IN_VAULT : TREL_CONFIG_STATE_NOT_IN_VAULT);
                }
                table->AddItem(item->GetName(), revision, config->GetName(), config->GetQuantity(), parent,
                               config->GetState(), item->GetIsLibraryDoc(), item->GetLinkType());
            }
        }
    }
    return table.release();
}
