/*
 * Keeps an ordered list of filter entries, each of which may or may not own its filter, and walks
 * them with one cursor that Clear and ResetIterator rewind. Write and DescribeFields emit the
 * count of non-empty entries, then each entry's name and nested fields. Read rebuilds the list
 * from that form.
 */
#include "tree/trelFilterGroup.h"

#include "platform/trelCaseFold.h"
#include "tree/trelProjectExclusionFilter.h"

trelFilterGroup::~trelFilterGroup()
{
    Clear();
}

// Resetting each entry first deletes owned filters in the order they were added.
void trelFilterGroup::Clear()
{
    // In the order added.
    for (trelMaybeOwned<trelFilterInterface>& e : m_entries)
        e.Reset();
    m_entries.clear();
    m_nPos = 0;
}

void trelFilterGroup::AddFilter(trelFilterInterface* filter)
{
    // The entry owns the filter exactly when the group was built owning; a null filter still takes
    // a slot in GetCount.
    m_entries.emplace_back(filter, m_bOwnsFilters);
}

trelFilterInterface* trelFilterGroup::GetNextFilter()
{
    if (m_nPos >= m_entries.size())
        return nullptr;
    return m_entries[m_nPos++].Get();
}

std::vector<std::unique_ptr<trelFilterInterface>> trelFilterGroup::ReleaseFilters()
{
    std::vector<std::unique_ptr<trelFilterInterface>> released;
    for (trelMaybeOwned<trelFilterInterface>& e : m_entries) {
        // Each owned filter moves into a unique_ptr, and its entry keeps the same pointer unowned,
        // so iteration still sees it and a second call returns nothing.
        if (e.IsOwned())
            released.emplace_back(e.Get());
        e.Reset(e.Get(), false);
    }
    return released;
}

bool trelFilterGroup::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    int32_t count = 0;
    for (const trelMaybeOwned<trelFilterInterface>& e : m_entries)
        count += e.Get() != nullptr;
    store.WriteInt(u"Count", count);
    bool written = true;
    for (const trelMaybeOwned<trelFilterInterface>& e : m_entries) {
        if (!e)
            continue;
        store.WriteString(u"Filter Name", e->GetName());
        XMLStore::NestingGuard guard(store);
        // Write runs before the &&, so every filter is written even after one fails.
        written = e->Write(store) && written;
    }
    return written;
}

bool trelFilterGroup::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    Clear();
    const int32_t count = store.ReadInt(u"Count");
    // A zero or negative count reads as an empty group and succeeds.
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
        m_entries.emplace_back(std::move(filter));
    }
    return read;
}

void trelFilterGroup::DescribeFields(trelFieldVisitor& v)
{
    int32_t count = 0;
    for (const trelMaybeOwned<trelFilterInterface>& e : m_entries)
        count += e.Get() != nullptr;
    v.Int(u"Count", count);
    for (const trelMaybeOwned<trelFilterInterface>& e : m_entries) {
        if (!e)
            continue;
        trelString name = e->GetName();
        v.String(u"Filter Name", name);
        v.Embedded(u"Filter", *e);
    }
}
