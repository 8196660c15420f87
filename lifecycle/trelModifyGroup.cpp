/*
 * Renames a group by editing every affected table in memory and performing one trelTransaction at
 * the end. The names are first checked against the object manager's group list and the user
 * manager. Then the groups list, each member table, the vault's administrator table and each
 * project's two access lists are fetched and edited, and handed to Changes. Any read that fails
 * returns before Perform, so nothing has been written. The access manager is reinitialised only
 * after Perform succeeds.
 */
#include "lifecycle/trelModifyGroup.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelUserManager.h"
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

    // The action receives the raw pointer before the move. The vector then keeps the table alive
    // for as long as the Changes object, and so for as long as the action.
    void Write(std::unique_ptr<trelFileData> table)
    {
        transaction.AddAction(std::make_unique<trelActionFileData>(table.get(), u"", u""));
        tables.push_back(std::move(table));
    }
};

// A linear scan without regard to case: "Staff" is found when "staff" is listed.
bool Listed(const trelStringArray& names, trelStringView name)
{
    for (const trelString& listed : names)
        if (trel_StringsEqual(listed, name, false))
            return true;
    return false;
}

} // namespace

int trelModifyGroup::Execute(trelStringView oldName, trelStringView newName)
{
    // Both names name member files.
    if (oldName.empty() || newName.empty() || !trel_IsSafeName(oldName) || !trel_IsSafeName(newName))
        return 61;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return TREL_ERR_GENERAL;
    trelStringArray groups;
    om->GetGroups(groups);
    if (!Listed(groups, oldName))
        return 61;
    // The list is compared without regard to case, so renaming staff to Staff gives 62 as an
    // existing group.
    if (Listed(groups, newName))
        return 62;
    if (om->GetUserManager()->Exists(newName))
        return 63;

    trelDataManager dataManager;
    Changes changes;
    std::unique_ptr<trelGroupListData> list(dataManager.GetGroupsData());
    if (!list) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyGroup::Execute() -- Unable to read groups.trel");
        return TREL_ERR_FILE_OPERATION;
    }
    // RenameGroup can still refuse a name that groups.trel holds but the object manager's list
    // does not; that refusal gives 62.
    if (!list->RenameGroup(oldName, newName))
        return 62;
    changes.Write(std::move(list));

    // Every listed group's table is read, even one that will not change. A table that cannot be
    // read therefore stops the rename before Perform.
    for (const trelString& listed : groups) {
        if (!trel_IsSafeName(listed))
            continue; // no member file can have such a name
        std::unique_ptr<trelFileData> members(dataManager.GetGroupData(listed));
        if (!members) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyGroup::Execute() -- Could not retrieve group: %s", listed);
            return TREL_ERR_GENERAL;
        }
        if (trel_StringsEqual(listed, oldName, false)) {
            std::unique_ptr<trelFileData> renamed(dataManager.GetGroupData(newName));
            if (!renamed) {
                trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyGroup::Execute() -- Could not retrieve group: %s",
                                newName);
                return TREL_ERR_GENERAL;
            }
            // The members move to the table of the new name. Emptying the old table and writing it
            // makes its file go, as the note below says.
            trelFileData::Copy(*members, *renamed, true);
            changes.Write(std::move(renamed));
            members->RemoveAllRows(); // written without rows, its file goes
            changes.Write(std::move(members));
        } else if (trelGroupData::RenameMember(*members, oldName, newName)) {
            changes.Write(std::move(members));
        }
    }

    std::unique_ptr<trelFileData> admins(om->GetServerObject(u"admin.trel"));
    if (!admins) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyGroup::Execute() -- Unable to get admin.trel");
        return TREL_ERR_GENERAL;
    }
    // The vault's administrator table is written only when a row named the old group.
    if (trelGroupData::RenameMember(*admins, oldName, newName))
        changes.Write(std::move(admins));

    trelStringArray projects;
    om->GetProjects(projects);
    for (const trelString& project : projects) {
        // Both access lists of every project are read; one that cannot be read stops the whole
        // rename before any write.
        for (const char16_t* name : {u"access_read.trel", u"access_write.trel"}) {
            std::unique_ptr<trelFileData> access(om->GetProjectObject(project, name));
            if (!access) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelAdminPortWorker::ModifyGroup() -- Unable to get %s from project: %s", name,
                                project);
                return TREL_ERR_GENERAL;
            }
            if (trelProjectAccessData::RenameEntry(*access, oldName, newName))
                changes.Write(std::move(access));
        }
    }

    // Perform runs only after every read has succeeded. On failure, the kind that GetError reports
    // becomes the return code.
    if (!changes.transaction.Perform(true, true)) {
        trelString text;
        uint32_t code = 0;
        const int kind = changes.transaction.GetError(text, code);
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyGroup::Execute() -- Transaction failed: %s", text);
        // A failure that recorded no kind is still a failure.
        return kind != 0 ? kind : TREL_ERR_FILE_OPERATION;
    }
    // The access rights are reloaded only after a successful write, so the rights in memory follow
    // the files.
    om->InitAccessManager();
    return TREL_ERR_SUCCESS;
}
