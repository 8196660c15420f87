/*
 * Keeps a document's history entries. When file data is enabled, it fills them once from the
 * document's history table on the first ResetCursor, GetNext or GetCount. GetNext's cursor indexes
 * the owned entries; the pointers it hands out stay owned by the list and end with Clear.
 */
#include "records/trelHistoryInfo.h"

#include "datamgr/trelDataManager.h"
#include "records/trelHistoryData.h"

trelHistoryInfo::trelHistoryInfo(QueryInfo* parent) : trelQueryNode(trelQueryRules::HistoryInfo, parent) {}

trelHistoryInfo::~trelHistoryInfo() = default;

void trelHistoryInfo::DescribeFields(trelFieldVisitor& v)
{
    // The factory makes each entry the visitor reads; the second callback hands it Clear, which
    // also resets the cursor.
    v.List(
        u"Count", m_arrEntries, [] { return std::make_unique<trelHistoryEntry>(); }, [this] { Clear(); });
}

void trelHistoryInfo::ResetCursor()
{
    LoadFileData();
    m_nCursor = 0;
}

trelHistoryEntry* trelHistoryInfo::GetNext()
{
    LoadFileData();
    if (m_nCursor >= m_arrEntries.size())
        return nullptr;
    return m_arrEntries[m_nCursor++].get();
}

int trelHistoryInfo::GetCount()
{
    LoadFileData();
    return static_cast<int>(m_arrEntries.size());
}

trelHistoryEntry* trelHistoryInfo::AddEntry()
{
    m_arrEntries.push_back(std::make_unique<trelHistoryEntry>());
    return m_arrEntries.back().get();
}

void trelHistoryInfo::Clear()
{
    m_arrEntries.clear();
    m_nCursor = 0;
}

bool trelHistoryInfo::EnableFileData(bool enable)
{
    m_bFileDataEnabled = enable;
    return true;
}

bool trelHistoryInfo::LoadFileData()
{
    if (!m_bFileDataEnabled || m_bLoaded)
        return true;
    // A missing table leaves the list loaded and empty.
    bool read = LoadFromTable();
    // This flag is set even when the table is missing, so a failed load is not retried; Clear does
    // not reset it either, so a cleared list is not refilled.
    m_bLoaded = true;
    return read;
}

bool trelHistoryInfo::SaveFileData(trelChangedFileData*)
{
    return false;
}

bool trelHistoryInfo::LoadFromTable()
{
    trelString document = Ask(TREL_QUERY_LEVEL_DOCUMENT, TREL_QUERY_FIELD_NAME);
    trelString project = Ask(TREL_QUERY_LEVEL_DOCUMENT, TREL_QUERY_FIELD_PROJECT);
    trelDataManager dataManager;
    std::unique_ptr<trelHistoryData> table(dataManager.GetHistoryData(document, project));
    if (!table)
        return false;
    // Rows are appended after any entries added before the load.
    for (int row = 0; row < table->GetRowCount(); ++row)
        AddEntry()->SetInfo(table->GetDate(row), table->GetUser(row), table->GetAction(row), table->GetNote(row));
    return true;
}
