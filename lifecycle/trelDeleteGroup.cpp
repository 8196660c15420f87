/*
 * Deletes a user group in one transaction. It drops the group from the group list and empties the
 * group's own member table. It also removes the group as a member from every other group's table,
 * from each project's read and write access tables and from the administrators table. Each table
 * is loaded and edited in memory, and only tables whose edit changed something are queued as
 * writes on one Changes object. An early return performs none of the queued writes, and the access
 * manager is reinitialised only after a commit.
 */
#include "lifecycle/trelDeleteGroup.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelGroupData.h"
#include "lifecycle/trelProjectAccessData.h"
#include "records/trelGroupListData.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <vector>

namespace {

// The tables of one transaction; declared before it, so that the actions
// that point at them go first.
struct Changes {
    std::vector<std::unique_ptr<trelFileData>> tables;
    trelTransaction transaction;

    // Keeps the table and queues its write.
    void Write(std::unique_ptr<trelFileData> table)
    {
        // The raw pointer is taken before the move into tables; after the move the unique_ptr is
        // null, so swapping the two lines would hand the action a null table.
        transaction.AddAction(std::make_unique<trelActionFileData>(table.get(), u"", u""));
        tables.push_back(std::move(table));
    }
};

} // namespace

int trelDeleteGroup::Execute(trelStringView group)
{
    if (group.empty() || !trel_IsSafeName(group))
        return 61;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return TREL_ERR_GENERAL;
    // This is the object manager's list, which may lag behind groups.trel, hence the check below
    // that adds the group itself.
    trelStringArray groups;
    om->GetGroups(groups);
    trelDataManager dataManager;
    Changes changes;

    std::unique_ptr<trelGroupListData> list(dataManager.GetGroupsData());
    if (!list) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDeleteGroup::Execute() -- Unable to read groups.trel");
        return TREL_ERR_FILE_OPERATION;
    }
    // A group missing from groups.trel is answered with 61, like an unsafe name, before any member
    // table is loaded.
    if (!list->RemoveGroup(group))
        return 61;
    changes.Write(std::move(list));

    // The group's own member table goes even when the object manager's list
    // has not caught up with "groups.trel": a member file left behind would
    // bring the group back at the next synchronisation.
    bool ownListed = false;
    for (const trelString& listed : groups)
        ownListed = ownListed || trel_StringsEqual(listed, group, false);
    if (!ownListed)
        groups.emplace_back(group);
    // Example: deleting "qa" with groups {qa, dev}: qa's table is emptied and queued, and dev's is
    // queued only if it held qa as a group member.
    for (const trelString& listed : groups) {
        if (!trel_IsSafeName(listed))
            continue; // no member file can have such a name
        std::unique_ptr<trelFileData> members(dataManager.GetGroupData(listed));
        if (!members) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::DeleteGroup() -- Could not retrieve group: %s",
                            listed);
            return TREL_ERR_GENERAL;
        }
        if (trel_StringsEqual(listed, group, false)) {
            members->RemoveAllRows(); // written without rows, its file goes
            changes.Write(std::move(members));
        } else if (trelGroupData::RemoveMember(*members, group, trelGroupData::kGroup)) {
            changes.Write(std::move(members));
        }
    }

    trelStringArray projects;
    om->GetProjects(projects);
    for (const trelString& project : projects) {
        // A project whose access table cannot be loaded aborts the whole delete with
        // TREL_ERR_GENERAL, and nothing queued so far is performed.
        for (const char16_t* name : {u"access_read.trel", u"access_write.trel"}) {
            std::unique_ptr<trelFileData> access(om->GetProjectObject(project, name));
            if (!access) {
                trel_LogMessage(TREL_LOG_ERRORA, u"trelDeleteGroup::Execute() -- Unable to get %s from project: %s",
                                name, project);
                return TREL_ERR_GENERAL;
            }
            if (trelProjectAccessData::RemoveEntry(*access, group))
                changes.Write(std::move(access));
        }
    }

    std::unique_ptr<trelFileData> admins(om->GetServerObject(u"admin.trel"));
    if (!admins) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDeleteGroup::Execute() -- Unable to get admin.trel");
        return TREL_ERR_GENERAL;
    }
    if (trelGroupData::RemoveMember(*admins, group, trelGroupData::kGroup))
        changes.Write(std::move(admins));

    if (!changes.transaction.Perform(true, true)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDeleteGroup::Execute() -- Transaction failed for group: %s", group);
        return TREL_ERR_FILE_OPERATION;
    }
    // Reinitialised only after the commit, so the access manager reads the tables as written.
    om->InitAccessManager();
    return TREL_ERR_SUCCESS;
}
