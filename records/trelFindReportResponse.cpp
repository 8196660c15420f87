#include "records/trelFindReportResponse.h"

#include "foundation/XMLStoreException.h"

namespace {

using RowList = std::vector<std::unique_ptr<trelResponseGenerateFindReportEntry>>;

// The storage of the last row list freed on this thread (empty, with its
// capacity), taken by the next report's first row: growing a list of
// thousands of rows allocates blocks large enough to make the allocator
// first sort out every small block freed since (the last report's rows).
constexpr size_t kSpareRows = size_t{1} << 14;
RowList& SpareRows()
{
    thread_local RowList spare;
    return spare;
}

} // namespace

trelFindReportResponse::~trelFindReportResponse()
{
    m_arrEntries.clear();
    RowList& spare = SpareRows();
    if (m_arrEntries.capacity() <= kSpareRows && m_arrEntries.capacity() > spare.capacity())
        spare.swap(m_arrEntries);
}

void trelFindReportResponse::DescribeResponseFields(trelFieldVisitor& v)
{
    v.Embedded(u"Columns", m_columns);
    v.List(u"Count", m_arrEntries, [] { return std::make_unique<trelResponseGenerateFindReportEntry>(); },
           [this] { Clear(); });
}

bool trelFindReportResponse::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    try {
        trelStoreWriter writer(store);
        DescribeResponseFields(writer);
        return true;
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
        return true;
    } catch (const XMLStoreException&) {
        return false;
    }
}

trelResponseGenerateFindReportEntry* trelFindReportResponse::AddEntry()
{
    if (m_arrEntries.capacity() == 0)
        m_arrEntries.swap(SpareRows());
    m_arrEntries.push_back(std::make_unique<trelResponseGenerateFindReportEntry>());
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
