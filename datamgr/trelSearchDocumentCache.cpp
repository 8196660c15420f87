/*
 * Caches per document the part a search report reads, in a map from document key to a case-folded
 * revision and a shared, immutable part, all under one mutex. A change counter serves as the
 * stamp: Keep refuses a part if any Invalidate or Clear has run since its stamp was taken.
 * Invalidate drops a single document when DocumentKeyOf finds one in the key, and drops everything
 * otherwise. A full cache is emptied rather than trimmed one entry at a time.
 */
#include "datamgr/trelSearchDocumentCache.h"

#include "platform/trelCaseFold.h"
#include "records/trelPropertyInfo.h"

// A capacity of 0 is raised to 1, so the cache can always keep at least one part.
trelSearchDocumentCache::trelSearchDocumentCache(size_t capacity) : m_nCapacity(capacity == 0 ? 1 : capacity) {}

// For example, "projects\p1\a_mbfprt\revisions" yields "projects\p1\a_mbfprt". The key needs a
// non-empty project, a non-empty folder and something after the folder.
trelStringView trelSearchDocumentCache::DocumentKeyOf(trelStringView key)
{
    constexpr trelStringView kProjects = u"projects\\";
    if (key.size() <= kProjects.size() || key.substr(0, kProjects.size()) != kProjects)
        return trelStringView();
    const size_t projectEnd = key.find(u'\\', kProjects.size());
    if (projectEnd == trelStringView::npos || projectEnd == kProjects.size() || projectEnd + 1 >= key.size())
        return trelStringView();
    // A key of three parts names a table of the project itself, or (a
    // removed prefix) a whole document folder: not one document's tables.
    const size_t folderEnd = key.find(u'\\', projectEnd + 1);
    if (folderEnd == trelStringView::npos || folderEnd == projectEnd + 1 || folderEnd + 1 >= key.size())
        return trelStringView();
    return key.substr(0, folderEnd);
}

std::shared_ptr<const trelSearchDocumentCache::Part> trelSearchDocumentCache::Find(trelStringView documentKey,
                                                                                   trelStringView revision) const
{
    trelPlainLock guard(m_mutex);
    auto found = m_entries.find(trelString(documentKey));
    // The stored revision is already folded, and the comparison ignores case, so "a" finds a part
    // kept under "A".
    if (found == m_entries.end() || !trel_EqualsNoCase(found->second.revision, revision))
        return nullptr;
    return found->second.part;
}

void trelSearchDocumentCache::Keep(trelStringView documentKey, trelStringView revision,
                                   std::shared_ptr<const Part> part, uint64_t stamp)
{
    if (documentKey.empty() || !part)
        return;
    trelString key(documentKey);
    trelString folded = trel_FoldCase(revision);
    trelPlainLock guard(m_mutex);
    // The stamp is checked under the mutex that Invalidate also takes, so no change can come
    // between the check and the insert.
    if (stamp != m_nChanges.load(std::memory_order_relaxed))
        return;
    // Only a new key needs room. Replacing the part of a key already held never empties the cache.
    if (m_entries.size() >= m_nCapacity && m_entries.find(key) == m_entries.end())
        m_entries.clear();
    Entry& entry = m_entries[std::move(key)];
    entry.revision = std::move(folded);
    entry.part = std::move(part);
}

void trelSearchDocumentCache::Invalidate(trelStringView key)
{
    const trelStringView document = DocumentKeyOf(key);
    trelPlainLock guard(m_mutex);
    // The counter is raised even when nothing is erased, so any part being read at this moment is
    // refused by Keep.
    m_nChanges.fetch_add(1, std::memory_order_acq_rel);
    if (document.empty())
        m_entries.clear();
    else
        m_entries.erase(trelString(document));
}

void trelSearchDocumentCache::Clear()
{
    trelPlainLock guard(m_mutex);
    m_nChanges.fetch_add(1, std::memory_order_acq_rel);
    m_entries.clear();
}

size_t trelSearchDocumentCache::GetCount() const
{
    trelPlainLock guard(m_mutex);
    return m_entries.size();
}
