#include "datamgr/trelPropertyCache.h"

#include "foundation/trelFileData.h"
#include "platform/trelCaseFold.h"

namespace {

constexpr char16_t kSeparator = u'\x01';

trelString RevisionKey(trelStringView document, trelStringView revision)
{
    return trel_FoldCase(document) + kSeparator + trel_FoldCase(revision);
}

trelString ValueKey(trelStringView document, trelStringView revision, trelStringView configuration,
                    trelStringView name)
{
    return RevisionKey(document, revision) + kSeparator + trel_FoldCase(configuration) + kSeparator +
           trel_FoldCase(name);
}

} // namespace

void trelPropertyCache::SetValue(trelStringView document, trelStringView revision, trelStringView configuration,
                                 trelStringView name, trelStringView value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_values[ValueKey(document, revision, configuration, name)] = trelString(value);
}

bool trelPropertyCache::GetValue(trelStringView document, trelStringView revision, trelStringView configuration,
                                 trelStringView name, trelString& value) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_values.find(ValueKey(document, revision, configuration, name));
    if (it == m_values.end()) {
        value.clear();
        return false;
    }
    value = it->second;
    return true;
}

void trelPropertyCache::SetLoaded(trelStringView document, trelStringView revision)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_loaded.insert(RevisionKey(document, revision));
}

bool trelPropertyCache::IsLoaded(trelStringView document, trelStringView revision) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loaded.count(RevisionKey(document, revision)) != 0;
}

void trelPropertyCache::Invalidate(trelStringView document, trelStringView revision, const trelFileData* table)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_loaded.erase(RevisionKey(document, revision));
    if (!table)
        return;
    for (int row = 0; row < table->GetRowCount(); ++row)
        m_values.erase(ValueKey(document, revision, table->GetCellString(row, 2), table->GetCellString(row, 0)));
}
