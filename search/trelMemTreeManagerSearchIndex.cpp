// The memory tree's search index: made again, or brought up to date, from
// the changes of the items since the last one, and the choice of a screened
// walk over the items the screen let through.
#include "tree/trelMemTreeManager.h"

#include "search/trelMemTreeSearchIndex.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_searchScreening{true};

} // namespace

void trelMemTreeManager::SetSearchScreening(bool on)
{
    g_searchScreening.store(on);
}

bool trelMemTreeManager::IsSearchScreening()
{
    return g_searchScreening.load();
}

bool trelMemTreeManager::SelectScreened(const trelMemTreeSearchIndex& index, const std::vector<size_t>& through,
                                        trelMemTreeItemSet& marks)
{
    // Past a quarter of the items, looking up every child costs more than
    // visiting it.
    if (through.size() > index.GetCount() / 4)
        return false;
    // Each item let through brings a few ancestors along; growing the
    // table later would cost more than a generous start.
    marks.Reserve(through.size() * 16 + 256);
    index.MarkWithAncestors(through, marks);
    return true;
}

std::shared_ptr<const trelMemTreeSearchIndex> trelMemTreeManager::GetSearchIndex()
{
    trelPlainLock guard(m_searchIndexMutex);
    const uint64_t changes = m_changes.count.load(std::memory_order_acquire);
    if (m_pSearchIndex && m_nSearchIndexChanges == changes)
        return m_pSearchIndex;
    // Only fields of items already in the index changed: a copy with those
    // items' fields made again (searches under way keep the old one).
    std::shared_ptr<const trelMemTreeSearchIndex> index;
    if (m_pSearchIndex && !m_changes.structural)
        index = m_pSearchIndex->WithChanged(m_changes.items);
    if (!index) {
        trelMemTreeItemList items;
        items.reserve(m_items.size());
        for (const auto& [key, item] : m_items)
            items.push_back(item.get());
        index = std::make_shared<const trelMemTreeSearchIndex>(items);
    }
    m_pSearchIndex = std::move(index);
    m_changes.items.clear();
    m_changes.structural = false;
    m_nSearchIndexChanges = changes;
    return m_pSearchIndex;
}
