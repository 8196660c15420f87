// The object manager's users and access rights: the credential check, the
// forwarded rights queries and the rebuild of the access manager.
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelCaseFold.h"
#include "records/trelGroupListData.h"

#include <memory>
#include <vector>

// The user manager's error code is copied out whatever it is; the call succeeds only when that
// code is 0.
bool trelObjectManager::AuthenticateUser(trelStringView user, trelStringView credential, int& code)
{
    code = m_userManager.Authenticate(user, credential).GetCode();
    return code == 0;
}

// Passing null for code is allowed; the result then reports only success or failure.
bool trelObjectManager::GetStoredUserName(trelStringView user, trelString& stored, int* code)
{
    const int result = m_userManager.GetUserName(user, stored).GetCode();
    if (code)
        *code = result;
    return result == 0;
}

int trelObjectManager::GetProjectAccessPermissions(trelStringView project, trelStringView user)
{
    return m_accessManager.GetProjectAccessPermissions(project, user);
}

bool trelObjectManager::IsAdmin(trelStringView user)
{
    return m_accessManager.IsAdmin(user);
}

// Groups and users are read before any project tables, because the rebuild gets both at once. The
// status rules are refreshed only after the access manager holds the new tables.
void trelObjectManager::InitAccessManager()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing access manager.");
    // Every table opened here is owned by this list and goes at the end.
    std::vector<std::unique_ptr<trelFileData>> opened;
    // Each pointer is handed to the owning list before it is used, including a null one, and the
    // raw pointer is returned for the maps.
    auto keep = [&](trelFileData* table) {
        opened.emplace_back(table);
        return table;
    };
    // All three maps are keyed by case-folded names, so "Eng" and "eng" land in the same entry.
    trelAccessManager::TableMap groupTables, readTables, writeTables;

    // The group list is synced before it is read, so the groups loaded below are the synced ones.
    SyncGroupList();
    trelDataManager dataManager;
    trelStringArray groups;
    std::unique_ptr<trelGroupListData> groupList(dataManager.GetGroupsData());
    // With no group list table the group list stays empty, and only users and projects are loaded.
    if (groupList)
        groupList->GetGroups(groups);
    for (const trelString& group : groups) {
        const trelString key = trel_FoldCase(group);
        groupTables[key] = keep(dataManager.GetGroupData(key));
    }

    trelStringArray users;
    (void)m_userManager.GetUserNames(users); // the names it gave are used

    {
        trelCriticalSectionToken token(&m_usersAndGroupsLock);
        // The map is cleared and refilled under its lock, so readers never see it half built.
        // Groups get 2 and users get 1; a user whose folded name matches a group overwrites the
        // group's entry.
        m_usersAndGroups.clear();
        for (const trelString& group : groups)
            m_usersAndGroups[trel_FoldCase(group)] = 2;
        for (const trelString& user : users)
            m_usersAndGroups[trel_FoldCase(user)] = 1;
        // m_groups keeps the names in the case the group list gave them.
        m_groups = groups;
    }

    trelStringArray projects;
    GetProjects(projects);
    for (const trelString& project : projects) {
        const trelString key = trel_FoldCase(project);
        trelFileData* read = keep(GetProjectObject(project, u"access_read.trel"));
        trelFileData* write = keep(GetProjectObject(project, u"access_write.trel"));
        // A table that failed to open stays null and is stored as such, so every project has an
        // entry in both maps.
        if (read)
            read->SetIndex(0);
        if (write)
            write->SetIndex(0);
        readTables[key] = read;
        writeTables[key] = write;
    }

    std::unique_ptr<trelFileData> admins(GetServerObject(u"admin.trel"));
    // The maps and admins hold raw pointers. They must stay alive through Rebuild and are released
    // only after it returns.
    m_accessManager.Rebuild(groupTables, readTables, writeTables, admins.get(), users,
                            [this](trelStringView name) { return GetUserOrGroup(name); });
    admins.reset();
    opened.clear();
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing access manager.");
    // The status rules keep sets of users resolved through the groups.
    GetStatusManager()->RefreshRules();
    MarkVaultChanged();
}
