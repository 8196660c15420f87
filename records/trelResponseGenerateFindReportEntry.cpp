#include "records/trelResponseGenerateFindReportEntry.h"

#include <new>
#include <utility>
#include <vector>

namespace {

// Under the address sanitizer every row goes to the allocator, so that a
// use of a freed row is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kKeptRows = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kKeptRows = 0;
#else
constexpr size_t kKeptRows = 4096;
#endif
#else
constexpr size_t kKeptRows = 4096;
#endif

// The blocks of rows freed on this thread; freed for good when the thread
// ends (a row freed after that goes straight to the allocator).
thread_local bool t_keptRowsGone = false;
struct KeptRows {
    std::vector<void*> blocks;
    ~KeptRows()
    {
        t_keptRowsGone = true;
        for (void* block : blocks)
            ::operator delete(block);
    }
};
thread_local KeptRows t_keptRows;

} // namespace

void* trelResponseGenerateFindReportEntry::operator new(size_t size)
{
    if (kKeptRows > 0 && size == sizeof(trelResponseGenerateFindReportEntry) && !t_keptRowsGone &&
        !t_keptRows.blocks.empty()) {
        void* block = t_keptRows.blocks.back();
        t_keptRows.blocks.pop_back();
        return block;
    }
    return ::operator new(size);
}

void trelResponseGenerateFindReportEntry::operator delete(void* row, size_t size)
{
    if (!row)
        return;
    if (kKeptRows > 0 && size == sizeof(trelResponseGenerateFindReportEntry) && !t_keptRowsGone) {
        std::vector<void*>& blocks = t_keptRows.blocks;
        if (blocks.capacity() == 0)
            blocks.reserve(kKeptRows);
        if (blocks.size() < kKeptRows) {
            blocks.push_back(row);
            return;
        }
    }
    ::operator delete(row);
}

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
