/*
 * Loads the title-block description from two server tables into memory and saves it back. Load and
 * Save hold the store's write lock. Save calls LoadHeld after a successful write, so the held
 * description mirrors the files. The ToCell helpers flatten columns 3 and 4 of each drawing row
 * into separator-joined strings, and the FromCell helpers parse them back, skipping short or
 * malformed cells instead of failing.
 */
#include "datamgr/trelAcadDrawingInfoStore.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

constexpr char16_t kSeparator[] = u"\x000B";
constexpr char16_t kOptionsFile[] = u"tboptions.trel";
constexpr char16_t kDrawingsFile[] = u"acad_drawing.trel";

// The caller owns the returned object through the unique_ptr. With no object manager the answer is
// null, and the table is treated as missing.
std::unique_ptr<trelFileData> OpenServerTable(trelStringView fileName)
{
    if (trelObjectManager* om = trel_GetObjectManager())
        return std::unique_ptr<trelFileData>(om->GetServerObject(fileName));
    return nullptr;
}

// Reads the leading decimal digits and stops at the first non-digit: "12x" gives 12, while "" and
// "-3" give 0. Stopping once value passes 100000000 keeps value*10+9 at most 1000000009, which
// fits in int.
int LeadingInt(trelStringView text)
{
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9' || value > 100000000)
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

trelAcadDrawingInfoStore::trelAcadDrawingInfoStore()
{
    // Owned, empty parts, so GetInfo never hands out a description missing its list or options
    // before the first Load.
    m_info.Set(new trelAcadDrawingDataMap, new trelAcadTitleBlockOptions, true);
}

trelAcadDrawingInfoStore::~trelAcadDrawingInfoStore() = default;

trelString trelAcadDrawingInfoStore::BlocksToCell(const trelAcadAttributeArray& blocks)
{
    // For one block "TB" with attributes A and B, the fields are 1, TB, 2, A, B, which is the
    // layout BlocksFromCell reads back.
    trelStringArray fields;
    fields.push_back(trel_IntToString(static_cast<int>(blocks.GetSize())));
    for (size_t i = 0; i < blocks.GetSize(); ++i) {
        const trelAcadBlockAttributeData* block = blocks.GetAt(i);
        fields.push_back(block->m_strBlockName);
        fields.push_back(trel_IntToString(static_cast<int>(block->m_arrAttributeNames.size())));
        for (const trelString& name : block->m_arrAttributeNames)
            fields.push_back(name);
    }
    return trel_JoinStrings(fields, kSeparator);
}

trelString trelAcadDrawingInfoStore::AttributesToCell(const trelAcadDrawingAttributePropertyMap& attributes)
{
    trelStringArray fields;
    for (const auto& [name, property] : attributes.GetPairs()) {
        fields.push_back(name);
        fields.push_back(property);
    }
    return trel_JoinStrings(fields, kSeparator);
}

void trelAcadDrawingInfoStore::BlocksFromCell(trelStringView cell, trelAcadAttributeArray& blocks)
{
    trelStringArray fields;
    trel_SplitString(cell, kSeparator, fields);
    size_t at = 0;
    int count = at < fields.size() ? LeadingInt(fields[at++]) : 0;
    for (int b = 0; b < count; ++b) {
        // Each block needs its name and count fields. With fields 2, A, 0, the second block finds
        // none and parsing stops with only A added.
        if (at + 2 > fields.size())
            return; // a name or count is missing: the block is dropped
        auto block = std::make_unique<trelAcadBlockAttributeData>();
        block->m_strBlockName = fields[at++];
        int attributes = LeadingInt(fields[at++]);
        // A block whose count outruns the fields keeps only the names present. Add then drops it
        // if its name equals one already added, ignoring case.
        for (int a = 0; a < attributes && at < fields.size(); ++a)
            block->m_arrAttributeNames.push_back(fields[at++]);
        blocks.Add(std::move(block));
    }
}

void trelAcadDrawingInfoStore::AttributesFromCell(trelStringView cell, trelAcadDrawingAttributePropertyMap& attributes)
{
    trelStringArray fields;
    trel_SplitString(cell, kSeparator, fields);
    // Fields are taken in name/property pairs; an odd last field has no partner and is ignored.
    for (size_t at = 0; at + 1 < fields.size(); at += 2)
        attributes.SetAt(fields[at], fields[at + 1]);
}

bool trelAcadDrawingInfoStore::Load()
{
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite(TREL_INFINITE)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAcadDrawingInfoStore::Load() -- the store's lock was not granted.");
        return false;
    }
    LoadHeld();
    return true;
}

void trelAcadDrawingInfoStore::LoadHeld()
{
    // The new parts are filled completely before Set swaps them in. Set deletes the previous owned
    // parts, which is why readers must hold the read lock.
    auto drawings = std::make_unique<trelAcadDrawingDataMap>();
    auto options = std::make_unique<trelAcadTitleBlockOptions>();
    if (auto table = OpenServerTable(kOptionsFile)) {
        // Only a table of exactly one row and two columns is used; any other shape keeps the
        // defaults of a new trelAcadTitleBlockOptions.
        if (table->GetRowCount() == 1 && table->GetColCount() == 2) {
            options->m_nDefaultSearch = table->GetCellInt(0, 0);
            options->m_nDefaultAcadSpace = table->GetCellInt(0, 1);
        }
    }
    if (auto table = OpenServerTable(kDrawingsFile)) {
        if (table->GetRowCount() > 0 && table->GetColCount() == 5) {
            for (int row = 0; row < table->GetRowCount(); ++row) {
                auto drawing = std::make_unique<trelAcadDrawingData>();
                drawing->m_nSortOrder = table->GetCellInt(row, 0);
                drawing->m_strDrawingName = table->GetCellString(row, 1);
                drawing->m_strBlockName = table->GetCellString(row, 2);
                BlocksFromCell(table->GetCellString(row, 3), drawing->m_blocks);
                AttributesFromCell(table->GetCellString(row, 4), drawing->m_attributes);
                drawings->Add(std::move(drawing));
            }
        }
    }
    m_info.Set(drawings.release(), options.release(), true);
}

trelError trelAcadDrawingInfoStore::Save(const trelAcadDrawingInfo* info)
{
    if (!trel_GetObjectManager())
        return trelError(17);
    if (!info)
        return trelError(1);
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite(TREL_INFINITE)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAcadDrawingInfoStore::Save() -- the store's lock was not granted.");
        return trelError(TREL_ERR_LOCK_FAILED);
    }

    // Declared before transaction so they outlive it, because the actions hold their addresses
    // while Perform runs.
    trelFileData options;
    trelFileData drawings;
    trelTransaction transaction;
    if (const trelAcadTitleBlockOptions* o = info->GetOptions()) {
        options.SetFilePath(trelDataManager::GetServerTablePath(kOptionsFile));
        options.AddRowFromArray({trel_IntToString(o->m_nDefaultSearch), trel_IntToString(o->m_nDefaultAcadSpace)});
        transaction.AddAction(std::make_unique<trelActionFileData>(&options, u"", u""));
    }
    if (const trelAcadDrawingDataMap* list = info->GetDrawings()) {
        drawings.SetFilePath(trelDataManager::GetServerTablePath(kDrawingsFile));
        for (size_t i = 0; i < list->GetSize(); ++i) {
            const trelAcadDrawingData* d = list->GetAt(i);
            // Rows stop at the first null entry; entries after it are not written.
            if (!d)
                break;
            drawings.AddRowFromArray({trel_IntToString(d->m_nSortOrder), d->m_strDrawingName, d->m_strBlockName,
                                      BlocksToCell(d->m_blocks), AttributesToCell(d->m_attributes)});
        }
        transaction.AddAction(std::make_unique<trelActionFileData>(&drawings, u"", u""));
    }
    if (!transaction.Perform(true, true)) {
        trelString text;
        uint32_t code = 0;
        transaction.GetError(text, code);
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAcadDrawingInfoStore::Save() -- %s", text);
        return trelError(1);
    }
    // Rereads both files under the write hold already taken, so the held description becomes what
    // was stored, not the caller's object.
    LoadHeld();
    return trelError();
}
