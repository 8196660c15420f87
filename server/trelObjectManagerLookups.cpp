// The object manager's lookups: table files through the data cache, the
// project and group lists, users and groups, and document properties.
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "records/trelGroupListData.h"
#include "records/trelPropertyData2.h"

#include <memory>

// Returns a new table filled from the data cache, which the caller owns. It returns null for an
// empty path or a failed read, and the unique_ptr frees the table on failure.
trelFileData* trelObjectManager::GetCachedObject(trelStringView path)
{
    if (path.empty())
        return nullptr;
    auto table = std::make_unique<trelFileData>();
    if (!m_dataCache.GetFileData(path, *table))
        return nullptr;
    return table.release();
}

// A name refused by trel_IsSafeName and a table that cannot be read both log "Not found" and
// return null.
trelFileData* trelObjectManager::GetServerObject(trelStringView fileName)
{
    trelFileData* table = nullptr;
    if (trel_IsSafeName(fileName))
        table = GetCachedObject(trelDataManager::GetServerTablePath(fileName));
    if (!table)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::GetServerObject() -- Not found: %s", fileName);
    return table;
}

trelFileData* trelObjectManager::GetProjectObject(trelStringView project, trelStringView fileName)
{
    trelFileData* table = nullptr;
    // The project path refuses an unsafe project name; the file name is
    // checked here.
    if (trel_IsSafeName(fileName))
        table = GetCachedObject(trelDataManager::GetProjectTablePath(project, fileName));
    if (!table)
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelObjectManager::GetProjectObject() -- Did not find object name: %s in project %s",
                        fileName, project);
    return table;
}

// Reads nothing, unlike GetProjectObject: returns a caller-owned table that only carries its path.
// It returns null for an unsafe name or an empty path, and logs nothing.
trelFileData* trelObjectManager::OpenProjectObject(trelStringView project, trelStringView fileName)
{
    if (!trel_IsSafeName(fileName))
        return nullptr;
    const trelString path = trelDataManager::GetProjectTablePath(project, fileName);
    if (path.empty())
        return nullptr;
    auto table = std::make_unique<trelFileData>();
    table->SetFilePath(path);
    return table.release();
}

int trelObjectManager::GetProjects(trelStringArray& projects)
{
    // The list is replaced under the project descriptions lock; copying
    // under it too keeps a reader from seeing it half replaced.
    trelCriticalSectionToken token(&m_projectDescriptionsLock);
    projects = m_projects;
    return static_cast<int>(projects.size());
}

// Copies under the users-and-groups lock, for the same reason as GetProjects.
int trelObjectManager::GetGroups(trelStringArray& groups)
{
    trelCriticalSectionToken token(&m_usersAndGroupsLock);
    groups = m_groups;
    return static_cast<int>(groups.size());
}

void trelObjectManager::SyncGroupList()
{
    trelDataManager dataManager;
    // The caller owns the groups data, and it is freed on return; a null result skips the sync.
    std::unique_ptr<trelGroupListData> groups(dataManager.GetGroupsData());
    if (groups)
        groups->SyncWithGroupFiles();
}

bool trelObjectManager::ProjectExists(trelStringView project)
{
    trelCriticalSectionToken token(&m_projectDescriptionsLock);
    // Keys are case-folded, so any spelling of a project name matches.
    return m_projectDescriptions.count(trel_FoldCase(project)) != 0;
}

bool trelObjectManager::IsReservedFolderName(trelStringView name)
{
    static constexpr const char16_t* kReserved[] = {u"tvxrc", u"obsolete", u"latest", u".", u".."};
    // An empty name counts as reserved.
    if (name.empty())
        return true;
    for (const char16_t* reserved : kReserved)
        if (trel_StringsEqual(name, reserved, false))
            return true;
    return false;
}

int trelObjectManager::GetUserOrGroup(trelStringView name)
{
    trelCriticalSectionToken token(&m_usersAndGroupsLock);
    auto found = m_usersAndGroups.find(trel_FoldCase(name));
    // An unknown name gives 0; the key is folded the same way SetUserOrGroup folds it.
    return found == m_usersAndGroups.end() ? 0 : found->second;
}

void trelObjectManager::SetUserOrGroup(trelStringView name, int kind)
{
    trelCriticalSectionToken token(&m_usersAndGroupsLock);
    // Overwrites the kind of a name already present.
    m_usersAndGroups[trel_FoldCase(name)] = kind;
}

bool trelObjectManager::ReadDocPropertyValue(trelStringView document, trelStringView revision,
                                             trelStringView configuration, trelStringView property, trelString& value)
{
    // Cleared first, so a missing properties table leaves value empty and returns false.
    value.clear();
    trelDataManager dataManager;
    std::unique_ptr<trelPropertyData2> properties(dataManager.GetPropertiesData(document, revision, trelStringView()));
    if (!properties)
        return false;
    trelString config(configuration);
    // The configuration is trimmed before the lookup.
    trel_Trim(config);
    value = properties->GetProperty(property, config);
    return true;
}

trelString trelObjectManager::GetDocProperty(trelStringView document, trelStringView revision,
                                             trelStringView configuration, trelStringView property)
{
    trelString value;
    // The success flag is dropped, so a missing table and an empty property both give "".
    ReadDocPropertyValue(document, revision, configuration, property, value);
    return value;
}

trelString trelObjectManager::GetConfigProperty(trelStringView document, trelStringView revision,
                                                trelStringView configuration, trelStringView property, bool fallBack)
{
    trelString value;
    // A missing table returns "" at once, with no fallback read.
    if (!ReadDocPropertyValue(document, revision, configuration, property, value))
        return trelString();
    // For example, an empty value for configuration "Default" with fallBack set is read again with
    // an empty configuration.
    if (value.empty() && fallBack)
        ReadDocPropertyValue(document, revision, trelStringView(), property, value);
    return value;
}
