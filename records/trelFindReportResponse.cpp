#include "records/trelFindReportResponse.h"

#include "foundation/XMLStoreException.h"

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
