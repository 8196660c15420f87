/*
 * Fill turns an eight-column item table into an item list, grouping rows by name and adding one
 * configuration per row, then marks everything unchanged. The Create methods walk a list and build
 * reference, drawing or where-used tables, filling description, number and project from the record
 * services. Fill records the table's file path, which the Create methods stamp on every table they
 * build. The link type filter set on the bridge applies to every later Fill.
 */
#include "records/trelItemInfoBridge.h"

#include "foundation/trelFileData.h"
#include "platform/trelCaseFold.h"
#include "records/trelConfigInfo.h"
#include "records/trelItemInfo.h"
#include "records/trelRefDrawingData.h"
#include "records/trelReferenceData.h"
#include "records/trelWhereUsedData.h"
#include "platform/trelFormat.h"
#include "records/trelRecordServices.h"

#include <memory>

namespace {

constexpr int kItemColumns = 8;

void MarkUnchanged(trelItemInfo& list)
{
    // Only flags are cleared, without cascade. The cursor is reset after the walk so callers start
    // at the first entry.
    list.SetChanged(false, false);
    list.ResetCursor();
    while (trelItemEntry* item = list.GetNext())
        item->SetChanged(false, false);
    list.ResetCursor();
}

// Calls add(item, basics) for every item of the list that is taken.
template <typename Add>
void ForEachItem(trelItemInfo& list, bool skipOther, Add add)
{
    list.ResetCursor();
    while (trelItemEntry* item = list.GetNext()) {
        // GetState may compute and cache the summary state from the item's configurations.
        if (skipOther && item->GetState() == TREL_ITEM_STATE_OTHER)
            continue;
        trelDocumentBasics basics;
        trel_RecordDocumentBasics(item->GetName(), basics);
        add(*item, basics);
    }
    list.ResetCursor();
}

} // namespace

bool trelItemInfoBridge::Fill(trelItemInfo* list, trelFileData* table, std::optional<trelString> parentConfiguration)
{
    if (!list || !table)
        return false;
    // The path and the cleared list stand even when Fill then fails on the column count.
    m_strSourcePath = table->GetFilePath();
    list->Clear();
    // An empty table succeeds without any column check.
    if (table->GetRowCount() == 0) {
        MarkUnchanged(*list);
        return true;
    }
    // Columns are removed from the caller's table itself, not from a copy.
    while (table->GetColCount() > kItemColumns)
        if (!table->RemoveCol(kItemColumns))
            return false;
    if (table->GetColCount() != kItemColumns)
        return false;

    for (int row = 0; row < table->GetRowCount(); ++row) {
        if (parentConfiguration && !trel_EqualsNoCase(table->GetCellString(row, 4), *parentConfiguration))
            continue;
        trelString name = table->GetCellString(row, 0);
        if (name.empty())
            continue;
        int32_t linkType = table->GetCellInt(row, 7);
        if (m_linkTypeFilter && *m_linkTypeFilter != linkType)
            continue;
        // Only the first row of a name sets revision, library value and link type. For example,
        // bolt.prt A followed by BOLT.PRT B gives bolt.prt@A with two configurations.
        trelItemEntry* item = list->Find(name);
        if (!item) {
            item = list->AddEntry();
            item->SetName(name);
            item->SetRev(table->GetCellString(row, 1));
            item->SetIsLibraryDoc(trel_RecordLibraryDocFlag(name, table->GetCellInt(row, 6)));
            item->SetLinkType(linkType);
        }
        trelConfigEntry* config = item->GetConfigInfo()->AddEntry();
        // Takes the name from column 2, then two empty strings, the quantity from column 3 and the
        // state from column 5.
        config->SetInfo(table->GetCellString(row, 2), u"", u"", table->GetCellInt(row, 3), table->GetCellInt(row, 5));
    }
    MarkUnchanged(*list);
    return true;
}

trelItemInfo* trelItemInfoBridge::CreateItemInfo(trelFileData* table, std::optional<trelString> parentConfiguration)
{
    // On failure the unique_ptr deletes the list; on success the caller owns it.
    auto list = std::make_unique<trelItemInfo>(nullptr);
    if (!Fill(list.get(), table, std::move(parentConfiguration)))
        return nullptr;
    return list.release();
}

trelReferenceData* trelItemInfoBridge::CreateReferenceData(trelItemInfo* list, bool includeAll)
{
    if (!list)
        return nullptr;
    auto table = std::make_unique<trelReferenceData>();
    table->SetFilePath(m_strSourcePath);
    ForEachItem(*list, !includeAll, [&](trelItemEntry& item, const trelDocumentBasics& basics) {
        table->SetItem(item.GetName(), item.GetRev(), u"1", basics.description, basics.number, basics.project, true);
    });
    return table.release();
}

trelRefDrawingData* trelItemInfoBridge::CreateRefDrawingData(trelItemInfo* list, bool includeAll)
{
    if (!list)
        return nullptr;
    auto table = std::make_unique<trelRefDrawingData>();
    table->SetFilePath(m_strSourcePath);
    ForEachItem(*list, !includeAll, [&](trelItemEntry& item, const trelDocumentBasics& basics) {
        table->SetItem(item.GetName(), item.GetRev(), trel_Format(u"%d", trel_RecordDocType(item.GetName())),
                       basics.description, basics.number, basics.project, true);
    });
    return table.release();
}

trelWhereUsedData* trelItemInfoBridge::CreateWhereUsedData(trelItemInfo* list)
{
    if (!list)
        return nullptr;
    auto table = std::make_unique<trelWhereUsedData>();
    table->SetFilePath(m_strSourcePath);
    // Where-used rows put the number before the description and never skip state 3.
    ForEachItem(*list, false, [&](trelItemEntry& item, const trelDocumentBasics& basics) {
        table->SetItem(item.GetName(), item.GetRev(), basics.number, basics.description, basics.project, true);
    });
    return table.release();
}
