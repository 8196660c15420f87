#include "server/trelObjectManager.h"

#include "foundation/trelFS.h"
#include "foundation/trelFileNames.h"
#include "platform/trelCaseFold.h"

trelObjectManager* trel_GetObjectManager()
{
    return nullptr;
}

trelObjectManager::trelObjectManager() = default;

trelObjectManager::~trelObjectManager() = default;

trelString trelObjectManager::GetRevisionFilePath(trelStringView fileName, trelStringView project,
                                                  trelStringView revision)
{
    return trelFS::GetRevFilePath(fileName, revision, project);
}

trelString trelObjectManager::GetProjectDescription(trelStringView project)
{
    std::lock_guard<std::mutex> guard(m_projectDescriptionsLock);
    auto found = m_projectDescriptions.find(trel_FoldCase(project));
    return found == m_projectDescriptions.end() ? trelString() : found->second;
}

trelStatusManager* trelObjectManager::GetStatusManager()
{
    std::call_once(m_statusesLoaded, [this] { m_statusManager.IsLoaded(true); });
    return &m_statusManager;
}

// The pool holds no record until the start-up builds it: every name is
// unknown.
bool trelObjectManager::dpGetProject(trelStringView, trelString& project)
{
    project.clear();
    return false;
}

bool trelObjectManager::dpGetLatestRevision(trelStringView, trelString& revision)
{
    revision.clear();
    return false;
}

bool trelObjectManager::dpExists(trelStringView, trelStringView)
{
    return false;
}

int trelObjectManager::dpGetModifiedTime(trelStringView, trelStringView)
{
    return -1;
}

int trelObjectManager::dpGetCreatedTime(trelStringView, trelStringView)
{
    return -1;
}

void trelObjectManager::dpSetStatus(trelStringView, trelStringView) {}

bool trelObjectManager::IsNotRevisionManaged(trelStringView, trelStringView)
{
    return false;
}
