#include "records/trelConfigInfo.h"

#include "platform/trelCaseFold.h"
#include "records/trelItemInfo.h"

#include <algorithm>

trelConfigInfo::trelConfigInfo(QueryInfo* parent) : trelQueryNode(trelQueryRules::ConfigInfo, parent) {}

trelConfigInfo::~trelConfigInfo() = default;

void trelConfigInfo::DescribeFields(trelFieldVisitor& v)
{
    v.List(u"Size", m_arrEntries, [this] { return std::make_unique<trelConfigEntry>(this); }, [this] { Clear(); });
}

trelConfigEntry* trelConfigInfo::AddEntry()
{
    auto entry = std::make_unique<trelConfigEntry>(this);
    entry->EnableFileData(m_bFileDataEnabled);
    if (m_bPreload)
        entry->MarkAllLoaded();
    m_arrEntries.push_back(std::move(entry));
    return m_arrEntries.back().get();
}

void trelConfigInfo::ResetCursor()
{
    LoadFileData();
    m_nCursor = 0;
}

trelConfigEntry* trelConfigInfo::GetNext()
{
    LoadFileData();
    if (m_nCursor >= m_arrEntries.size())
        return nullptr;
    return m_arrEntries[m_nCursor++].get();
}

int trelConfigInfo::GetCount()
{
    LoadFileData();
    return static_cast<int>(m_arrEntries.size());
}

trelConfigEntry* trelConfigInfo::Find(trelStringView name)
{
    LoadFileData();
    for (const auto& entry : m_arrEntries)
        if (trel_EqualsNoCase(entry->GetName(), name))
            return entry.get();
    return nullptr;
}

bool trelConfigInfo::Remove(trelStringView name)
{
    LoadFileData();
    for (size_t i = 0; i < m_arrEntries.size(); ++i) {
        if (trel_EqualsNoCase(m_arrEntries[i]->GetName(), name)) {
            m_arrEntries.erase(m_arrEntries.begin() + static_cast<std::ptrdiff_t>(i));
            if (m_nCursor > i)
                --m_nCursor;
            m_bChanged = true;
            return true;
        }
    }
    return false;
}

int32_t trelConfigInfo::GetTotalQuantity()
{
    LoadFileData();
    int64_t total = 0;
    for (const auto& entry : m_arrEntries)
        total += entry->GetQuantity();
    return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

void trelConfigInfo::SortByName()
{
    std::stable_sort(m_arrEntries.begin(), m_arrEntries.end(), [](const auto& a, const auto& b) {
        return trel_CompareNoCase(a->GetName(), b->GetName()) < 0;
    });
}

void trelConfigInfo::Clear()
{
    m_arrEntries.clear();
    m_nCursor = 0;
}

void trelConfigInfo::ForEachItem(const std::function<void(trelItemEntry*, void*)>& callback, int32_t kind,
                                 void* context)
{
    ResetCursor();
    while (trelConfigEntry* entry = GetNext()) {
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (!items)
            continue;
        items->ResetCursor();
        while (trelItemEntry* item = items->GetNext())
            callback(item, context);
    }
}

bool trelConfigInfo::HasItems(int32_t kind)
{
    for (const auto& entry : m_arrEntries) {
        trelItemInfo* items = entry->GetItemInfo(kind, false);
        if (items && items->GetCount() > 0)
            return true;
    }
    return false;
}

bool trelConfigInfo::EnableFileData(bool enable)
{
    m_bFileDataEnabled = enable;
    return true;
}

bool trelConfigInfo::LoadFileData()
{
    if (!m_bFileDataEnabled || m_bLoaded)
        return true;
    // A server-built list is filled from the revision's configuration table
    // by the configuration loaders; it is asked for once.
    m_bLoaded = true;
    return true;
}

bool trelConfigInfo::SaveFileData(trelChangedFileData* changed)
{
    return changed != nullptr;
}
