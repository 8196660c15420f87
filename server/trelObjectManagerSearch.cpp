// The object manager's indexer and running-search table.
#include "foundation/trelCriticalSectionToken.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"

trelDebugIndexer* trelObjectManager::GetIndexer()
{
    // Built on the first call only, even when threads race; every later call returns the same
    // indexer, which the member keeps alive.
    std::call_once(m_indexerMade, [this] { m_pIndexer = std::make_shared<trelDebugIndexer>(); });
    return m_pIndexer.get();
}

void trelObjectManager::StartRunningSearch(trelStringView user)
{
    trelCriticalSectionToken token(&m_runningSearchesLock);
    // Starting again for a user already listed resets a pending stop to 0.
    m_mapRunningSearches[trelString(user)] = 0;
}

void trelObjectManager::EndRunningSearch(trelStringView user)
{
    trelCriticalSectionToken token(&m_runningSearchesLock);
    if (auto it = m_mapRunningSearches.find(user); it != m_mapRunningSearches.end())
        m_mapRunningSearches.erase(it);
}

bool trelObjectManager::StopRunningSearch(trelStringView user)
{
    trelCriticalSectionToken token(&m_runningSearchesLock);
    auto it = m_mapRunningSearches.find(user);
    if (it == m_mapRunningSearches.end())
        return false;
    // Only marks the request; the search sees it through TakeSearchStop.
    it->second = 1;
    return true;
}

bool trelObjectManager::TakeSearchStop(trelStringView user)
{
    trelCriticalSectionToken token(&m_runningSearchesLock);
    auto it = m_mapRunningSearches.find(user);
    // False both when no search is listed for the user and when one runs with no stop asked.
    if (it == m_mapRunningSearches.end() || it->second == 0)
        return false;
    // A stop is taken once: the entry goes, so IsSearchRunning then reports false.
    m_mapRunningSearches.erase(it);
    return true;
}

bool trelObjectManager::IsSearchRunning(trelStringView user)
{
    trelCriticalSectionToken token(&m_runningSearchesLock);
    return m_mapRunningSearches.find(user) != m_mapRunningSearches.end();
}
