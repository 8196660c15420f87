/*
 * Implements a report row's field list, its recycling and copying, and its shared property list.
 * Reset and CopyFrom both go through RowFields, which exposes only DescribeRowFields, so
 * trel_AssignFields assigns the row's fields without touching the property list. The property list
 * is a shared_ptr made lazily; CopyFrom shares it, and GetProperties copies it out when another
 * holder exists.
 */
#include "records/trelResponseGenerateFindReportEntry.h"

#include <utility>

// The row's own list as a record of its own, for trel_AssignFields.
struct trelResponseGenerateFindReportEntry::RowFields final : trelFieldSource {
    explicit RowFields(trelResponseGenerateFindReportEntry& row) : m_row(row) {}
    void DescribeFields(trelFieldVisitor& v) override { m_row.DescribeRowFields(v); }
    trelResponseGenerateFindReportEntry& m_row;
};

void trelResponseGenerateFindReportEntry::DescribeRowFields(trelFieldVisitor& v)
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
}

void trelResponseGenerateFindReportEntry::DescribeFields(trelFieldVisitor& v)
{
    DescribeRowFields(v);
    // It is made here so that the embedded list always has a record to write from or read into.
    if (!m_properties)
        m_properties = std::make_shared<trelPropertyInfo>();
    v.Embedded(u"Properties", *m_properties);
}

void trelResponseGenerateFindReportEntry::CopyFrom(trelResponseGenerateFindReportEntry& other)
{
    // A self-copy returns early; otherwise clearing ParentPath below would wipe the row's own
    // path.
    if (&other == this)
        return;
    RowFields to(*this);
    RowFields from(other);
    trel_AssignFields(to, from);
    m_strParentPath.clear();
    // The list is made on the other row so that both rows end up holding the same list, rather
    // than each making its own.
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
    // What a new row holds; never changed (its property list is never made).
    thread_local trelResponseGenerateFindReportEntry fresh;
    RowFields to(*this);
    RowFields from(fresh);
    // A text whose storage is past 128 characters lets it go; shorter storage is kept for the next
    // value.
    trel_AssignFields(to, from, kKeptChars);
    // This drops only this row's hold; other rows sharing the list keep it.
    m_properties.reset();
}
