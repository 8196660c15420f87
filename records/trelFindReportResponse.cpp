#include "records/trelFindReportResponse.h"

#include "foundation/XMLStoreException.h"

namespace {

using RowList = std::vector<std::unique_ptr<trelResponseGenerateFindReportEntry>>;

// What the reports freed on a thread leave for its next report: the
// storage of a row list (empty, with its capacity) and up to kKeptRows rows
// emptied with their texts' storage. A report of thousands of rows then
// neither allocates its rows, their texts and a growing list nor frees
// them; such allocations, large ones above all, would each time have the
// allocator sort out every small block freed since.
constexpr size_t kKeptRows = 2048;
constexpr size_t kKeptListCapacity = size_t{1} << 14;
thread_local bool t_keptGone = false; // the thread's kept rows are freed (thread end)
struct KeptRows {
    RowList list;
    RowList rows;
    ~KeptRows() { t_keptGone = true; }
};
KeptRows* Kept()
{
    if (t_keptGone)
        return nullptr;
    thread_local KeptRows kept;
    return &kept;
}

} // namespace

trelFindReportResponse::~trelFindReportResponse()
{
    KeptRows* kept = Kept();
    if (!kept)
        return;
    for (std::unique_ptr<trelResponseGenerateFindReportEntry>& row : m_arrEntries) {
        if (kept->rows.size() >= kKeptRows)
            break;
        if (!row)
            continue;
        if (kept->rows.capacity() == 0)
            kept->rows.reserve(kKeptRows);
        row->Reset();
        kept->rows.push_back(std::move(row));
    }
    m_arrEntries.clear();
    if (m_arrEntries.capacity() <= kKeptListCapacity && m_arrEntries.capacity() > kept->list.capacity())
        kept->list.swap(m_arrEntries);
}

void trelFindReportResponse::DescribeResponseFields(trelFieldVisitor& v)
{
    v.Embedded(u"Columns", m_columns);
    v.List(
        u"Count", m_arrEntries, [] { return std::make_unique<trelResponseGenerateFindReportEntry>(); },
        [this] { Clear(); });
}

bool trelFindReportResponse::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    try {
        trelStoreWriter writer(store);
        DescribeResponseFields(writer);
        return writer.IsWhole();
    } catch (const XMLStoreException&) {
        return false;
    }
}

bool trelFindReportResponse::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    Clear();
    try {
        trelStoreReader reader(store);
        DescribeResponseFields(reader);
        return reader.IsWhole();
    } catch (const XMLStoreException&) {
        return false;
    }
}

trelResponseGenerateFindReportEntry* trelFindReportResponse::AddEntry()
{
    KeptRows* kept = Kept();
    if (kept && m_arrEntries.capacity() == 0)
        m_arrEntries.swap(kept->list);
    if (kept && !kept->rows.empty()) {
        m_arrEntries.push_back(std::move(kept->rows.back()));
        kept->rows.pop_back();
    } else {
        m_arrEntries.push_back(std::make_unique<trelResponseGenerateFindReportEntry>());
    }
    return m_arrEntries.back().get();
}

void trelFindReportResponse::Clear()
{
    m_arrEntries.clear();
    m_nCursor = 0;
}

trelResponseGenerateFindReportEntry* trelFindReportResponse::GetNextEntry()
{
    if (m_nCursor >= m_arrEntries.size())
        return nullptr;
    return m_arrEntries[m_nCursor++].get();
}
