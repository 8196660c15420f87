#include "records/trelResponseGenerateFindReportEntry.h"

#include <utility>

void trelResponseGenerateFindReportEntry::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"Name", m_strName);
    v.String(u"Number", m_strNumber);
    v.String(u"Description", m_strDescription);
    v.String(u"Revision", m_strRevision);
    v.String(u"Status", m_strStatus);
    v.String(u"Owner", m_strOwner);
    v.String(u"Configs", m_strConfigs);
    v.String(u"Project", m_strProject);
    v.String(u"ParentPath", m_strParentPath);
    v.Int(u"FileType", m_nFileType);
    v.Int(u"IsLibraryDoc", m_nIsLibraryDoc);
    v.Int(u"Rank", m_nRank);
    if (!m_properties)
        m_properties = std::make_shared<trelPropertyInfo>();
    v.Embedded(u"Properties", *m_properties);
}

void trelResponseGenerateFindReportEntry::CopyFrom(trelResponseGenerateFindReportEntry& other)
{
    if (&other == this)
        return;
    m_strName = other.m_strName;
    m_strNumber = other.m_strNumber;
    m_strDescription = other.m_strDescription;
    m_strRevision = other.m_strRevision;
    m_strStatus = other.m_strStatus;
    m_strOwner = other.m_strOwner;
    m_strConfigs = other.m_strConfigs;
    m_strProject = other.m_strProject;
    m_strParentPath.clear();
    m_nFileType = other.m_nFileType;
    m_nIsLibraryDoc = other.m_nIsLibraryDoc;
    m_nRank = other.m_nRank;
    if (!other.m_properties)
        other.m_properties = std::make_shared<trelPropertyInfo>();
    m_properties = other.m_properties;
}

trelPropertyInfo& trelResponseGenerateFindReportEntry::GetProperties()
{
    if (!m_properties) {
        m_properties = std::make_shared<trelPropertyInfo>();
    } else if (m_properties.use_count() > 1) {
        auto own = std::make_shared<trelPropertyInfo>();
        own->CopyFrom(m_properties.get());
        m_properties = std::move(own);
    }
    return *m_properties;
}

void trelResponseGenerateFindReportEntry::ShareProperties(std::shared_ptr<trelPropertyInfo> properties)
{
    m_properties = std::move(properties);
}

void trelResponseGenerateFindReportEntry::Reset()
{
    // Storage past this many characters is let go rather than kept.
    constexpr size_t kKeptChars = 128;
    for (trelString* text : {&m_strName, &m_strNumber, &m_strDescription, &m_strRevision, &m_strStatus, &m_strOwner,
                             &m_strConfigs, &m_strProject, &m_strParentPath}) {
        if (text->capacity() > kKeptChars)
            trelString().swap(*text);
        else
            text->clear();
    }
    m_nFileType = 0;
    m_nIsLibraryDoc = 0;
    m_nRank = 0;
    m_properties.reset();
}
