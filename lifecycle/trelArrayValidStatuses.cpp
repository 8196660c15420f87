#include "lifecycle/trelArrayValidStatuses.h"

#include <algorithm>

namespace {
// The fewest bytes one list takes in a message: its count.
constexpr size_t kMinListBytes = 4;
// Comparing, dumping and filling never make more lists than this.
constexpr int32_t kMaxDescribedLists = 4096;
} // namespace

bool trelArrayValidStatuses::SetSize(int n)
{
    if (n < 1)
        return false;
    m_arrLists.assign(static_cast<size_t>(n), trelStringArray());
    return true;
}

trelStringArray* trelArrayValidStatuses::GetAt(int index)
{
    if (index < 0 || index >= GetSize())
        return nullptr;
    return &m_arrLists[static_cast<size_t>(index)];
}

void trelArrayValidStatuses::DescribeFields(trelFieldVisitor& v)
{
    int32_t size = static_cast<int32_t>(m_arrLists.size());
    v.Int(u"Size", size);
    // A visitor that gives the size a value (filling) gets that many lists.
    const size_t wanted = static_cast<size_t>(std::clamp(size, 0, kMaxDescribedLists));
    if (wanted != m_arrLists.size())
        m_arrLists.resize(wanted);
    for (trelStringArray& list : m_arrLists)
        v.StringArray(u"Statuses", list);
}

bool trelArrayValidStatuses::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    const int32_t size = store.ReadInt(u"Size");
    store.CheckCount(size, kMinListBytes, u"Size");
    m_arrLists.clear();
    for (int32_t i = 0; i < size; ++i) {
        trelStringArray list;
        store.ReadStringArray(u"Statuses", list);
        m_arrLists.push_back(std::move(list));
    }
    return true;
}
