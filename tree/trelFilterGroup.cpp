#include "tree/trelFilterGroup.h"

#include "platform/trelCaseFold.h"
#include "tree/trelProjectExclusionFilter.h"

trelFilterGroup::~trelFilterGroup()
{
    Clear();
}

void trelFilterGroup::Clear()
{
    for (Entry& e : m_entries)
        if (e.owned)
            delete e.filter;
    m_entries.clear();
    m_nPos = 0;
}

void trelFilterGroup::AddFilter(trelFilterInterface* filter)
{
    m_entries.push_back({filter, filter && m_bOwnsFilters});
}

trelFilterInterface* trelFilterGroup::GetNextFilter()
{
    if (m_nPos >= m_entries.size())
        return nullptr;
    return m_entries[m_nPos++].filter;
}

std::vector<std::unique_ptr<trelFilterInterface>> trelFilterGroup::ReleaseFilters()
{
    std::vector<std::unique_ptr<trelFilterInterface>> released;
    for (Entry& e : m_entries) {
        if (e.owned)
            released.emplace_back(e.filter);
        e.owned = false;
    }
    return released;
}

bool trelFilterGroup::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    int32_t count = 0;
    for (const Entry& e : m_entries)
        count += e.filter != nullptr;
    store.WriteInt(u"Count", count);
    bool written = true;
    for (const Entry& e : m_entries) {
        if (!e.filter)
            continue;
        store.WriteString(u"Filter Name", e.filter->GetName());
        XMLStore::NestingGuard guard(store);
        written = e.filter->Write(store) && written;
    }
    return written;
}

bool trelFilterGroup::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    Clear();
    const int32_t count = store.ReadInt(u"Count");
    if (count < 1)
        return true;
    // Each filter takes its name at least (8 bytes).
    store.CheckCount(count, 8, u"trelFilterGroup::Read");
    bool read = true;
    for (int32_t i = 0; i < count; ++i) {
        const trelString name = store.ReadString(u"Filter Name");
        std::unique_ptr<trelFilterInterface> filter;
        if (trel_EqualsNoCase(name, trelProjectExclusionFilter::kName)) {
            filter = std::make_unique<trelProjectExclusionFilter>();
            XMLStore::NestingGuard guard(store);
            read = filter->Read(store) && read;
        }
        m_entries.push_back({filter.get(), filter != nullptr});
        filter.release();
    }
    return read;
}

void trelFilterGroup::DescribeFields(trelFieldVisitor& v)
{
    int32_t count = 0;
    for (const Entry& e : m_entries)
        count += e.filter != nullptr;
    v.Int(u"Count", count);
    for (const Entry& e : m_entries) {
        if (!e.filter)
            continue;
        trelString name = e.filter->GetName();
        v.String(u"Filter Name", name);
        v.Embedded(u"Filter", *e.filter);
    }
}
