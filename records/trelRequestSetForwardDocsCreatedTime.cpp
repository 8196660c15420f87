/*
 * Checks, lists and sets the documents, configurations and per-document created times of request
 * 72.
 */
#include "records/trelRequestSetForwardDocsCreatedTime.h"

bool trelRequestSetForwardDocsCreatedTime::IsValid()
{
    // With no documents, it is valid only when no times are held either; the configurations are
    // never counted.
    if (m_arrDocs.empty())
        return m_times.empty();
    return m_times.size() == m_arrDocs.size();
}

void trelRequestSetForwardDocsCreatedTime::DescribeFields(trelFieldVisitor& v)
{
    DescribeRequestCode(v);
    v.StringArray(u"Docs", m_arrDocs);
    v.StringArray(u"Configs", m_arrConfigs);
    // The run length is the document count, so the number of CTime ints follows the Docs array
    // listed just before.
    v.IntRun(u"CTime", m_times, m_arrDocs.size());
}

bool trelRequestSetForwardDocsCreatedTime::Set(const trelStringArray& documents, const std::vector<int32_t>& times,
                                               const trelStringArray& configurations)
{
    if (documents.empty() || configurations.empty() || times.size() < documents.size())
        return false;
    m_arrDocs = documents;
    m_arrConfigs = configurations;
    // Times past the document count are dropped: 3 documents and 5 times keep the first 3.
    m_times.assign(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(documents.size()));
    return true;
}
