// The admin port's handlers of users, groups, project access lists and
// administrator lists. Each reads its body (trelAdminUserBodies.h), changes
// the tables under the vault write lock that the worker holds, reloads the
// access rights after a change so that the next request sees it, and
// answers a bare status unless its code says otherwise.
//
// Group names become member-file names, so every group name from a request
// passes trel_IsSafeName or is refused with 61 before anything is touched;
// user names never become paths. A project named in 1014, 1019, 1020, 1028
// or 1071 that the vault does not hold is answered 50, with nothing
// written.
#include "network/trelAdminPortWorker.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelUserManager.h"
#include "foundation/XMLStoreBudget.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransactionSet.h"
#include "lifecycle/trelAddGroup.h"
#include "lifecycle/trelDeleteGroup.h"
#include "lifecycle/trelModifyGroup.h"
#include "lifecycle/trelModifyUser.h"
#include "network/trelAdminStoreBodies.h"
#include "network/trelAdminUserBodies.h"
#include "network/trelRequestBodyLimits.h"
#include "records/trelFindKeyRow.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <vector>

namespace {

// These table names are resolved either in the server's folder or in a project's folder, depending
// on the call.
constexpr char16_t kAdminFile[] = u"admin.trel";
constexpr char16_t kReadAccessFile[] = u"access_read.trel";
constexpr char16_t kWriteAccessFile[] = u"access_write.trel";

// The type cell of a name: "U" a user, "G" a group, empty for neither.
trelString KindText(trelObjectManager& om, trelStringView name)
{
    // GetUserOrGroup answers 1 for a user and 2 for a group; anything else gives an empty cell,
    // which callers treat as unknown.
    switch (om.GetUserOrGroup(name)) {
    case 1:
        return u"U";
    case 2:
        return u"G";
    default:
        return trelString();
    }
}

// Appends a row of the cells given, as wide as the table's rows (a table
// without rows takes the cells' count); false when refused.
bool AppendRow(trelFileData& table, std::initializer_list<trelStringView> cells)
{
    // A table with rows keeps its own width: cells past it are dropped and missing ones are left
    // unset. An empty table takes the cell count, so {name, "U", "+"} makes it three columns wide.
    // AddRow returning 0 gives row -1, which means refused.
    const int width = table.GetRowCount() > 0 ? table.GetColCount() : static_cast<int>(cells.size());
    const int row = table.AddRow(width) - 1;
    if (row < 0)
        return false;
    int column = 0;
    for (trelStringView cell : cells) {
        if (column < width && !table.SetCell(row, column, cell))
            return false;
        ++column;
    }
    return true;
}

// Removes every row whose column 0 is the name; whether any went.
bool RemoveRowsOf(trelFileData& table, trelStringView name)
{
    bool removed = false;
    // Walking from the last row down means a removal never shifts a row that is still to be
    // visited.
    for (int row = table.GetRowCount() - 1; row >= 0; --row)
        if (trel_StringsEqual(table.GetCellString(row, 0), name, false))
            removed = table.RemoveRow(row) || removed;
    return removed;
}

// Writes the table whole or not at all: it is backed up first and put back
// when the write fails at any point, even after the new file has taken the
// old one's place (a failed sync of the folder), so that a 50 always means
// that nothing changed.
bool WriteWhole(std::unique_ptr<trelFileData> table)
{
    // Add returns 0 when it refuses the table. Once accepted, Commit writes every member of the
    // set together.
    trelTransactionSet set(true);
    if (set.Add(table.get()) == 0)
        return false;      // still ours: it goes with the pointer
    (void)table.release(); // the set's now
    return set.Commit(true);
}

// A list of names from column 0 with a type and "+" on each row.
void FillNameList(trelObjectManager& om, trelFileData& table, const trelStringArray& names, uint32_t& status)
{
    // An unknown name or a refused row sets status 6, but the remaining names are still added. A
    // list with one bad name is therefore written without it and answered 6.
    for (const trelString& name : names) {
        const trelString kind = KindText(om, name);
        if (kind.empty() || !AppendRow(table, {name, kind, u"+"}))
            status = 6;
    }
}

} // namespace

void trelAdminPortWorker::GetUsers()
{
    trelStringArray users;
    // The names follow only when the code is 0; otherwise the reply is the code alone.
    const int code = trelDataManager().GetUserNames(users);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(static_cast<uint32_t>(code));
    if (code == 0)
        out->WriteStringArray(users);
    out.Close();
}

void trelAdminPortWorker::GetGroupUsers()
{
    trelString group;
    {
        trelSocketLoadArchive in(m_socketFile);
        group = in->ReadString();
    }
    // 61 stands for an empty name or a group whose file was refused. Both arrays are always
    // written, empty in that case.
    uint32_t status = 61;
    trelStringArray users, groups;
    // The data manager refuses a name that cannot be a member file's.
    std::unique_ptr<trelFileData> members(group.empty() ? nullptr : trelDataManager().GetGroupData(group));
    if (members) {
        status = 0;
        // Rows typed neither U nor G are logged and left out of both arrays.
        for (int row = 0; row < members->GetRowCount(); ++row) {
            const trelString name = members->GetCellString(row, 0);
            const trelString type = members->GetCellString(row, 1);
            if (trel_StringsEqual(type, u"U", false)) {
                users.push_back(name);
            } else if (trel_StringsEqual(type, u"G", false)) {
                groups.push_back(name);
            } else {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelAdminPortWorker::GetGroupUsers() -- Invalid user type in file: %s. User: %s, "
                                u"type: %s",
                                members->GetFilePath(), name, type);
            }
        }
    }
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(status);
    out->WriteStringArray(users);
    out->WriteStringArray(groups);
    out.Close();
}

void trelAdminPortWorker::GetReadAccess()
{
    GetAccessList(kReadAccessFile);
}

void trelAdminPortWorker::GetWriteAccess()
{
    GetAccessList(kWriteAccessFile);
}

void trelAdminPortWorker::GetAccessList(const char16_t* fileName)
{
    trelString project;
    {
        trelSocketLoadArchive in(m_socketFile);
        project = in->ReadString();
    }
    trelObjectManager* om = trel_GetObjectManager();
    // With no object manager, or no such table for the project, the answer is the file-operation
    // error with no names.
    std::unique_ptr<trelFileData> table(om ? om->GetProjectObject(project, fileName) : nullptr);
    trelSocketStoreArchive out(m_socketFile);
    if (!table) {
        out->WriteUInt32(TREL_ERR_FILE_OPERATION);
    } else {
        trelStringArray names;
        table->GetColumn(0, &names);
        out->WriteUInt32(0);
        out->WriteStringArray(names);
    }
    out.Close();
}

void trelAdminPortWorker::AddUser()
{
    trelString user;
    {
        trelSocketLoadArchive in(m_socketFile);
        user = in->ReadString();
    }
    trelObjectManager* om = trel_GetObjectManager();
    uint32_t status = 0;
    // An empty name is 31 and no object manager is the lock error. A name equal to an existing
    // group's is 35, and only a name that passes these reaches the user manager.
    if (user.empty()) {
        status = 31;
    } else if (!om) {
        status = TREL_ERR_LOCK_FAILED;
    } else {
        trelStringArray groups;
        om->GetGroups(groups);
        for (const trelString& group : groups)
            if (trel_StringsEqual(group, user, false))
                status = 35;
        if (status == 0)
            status = static_cast<uint32_t>(om->GetUserManager()->AddUser(user).GetCode());
    }
    AnswerStatus(status);
}

void trelAdminPortWorker::RenameUser()
{
    trelString oldName, newName;
    {
        trelSocketLoadArchive in(m_socketFile);
        oldName = in->ReadString();
        newName = in->ReadString();
    }
    const int status = trelModifyUser().Run(oldName, newName);
    // Access rights are reloaded only after a successful rename, so a failed one leaves the loaded
    // rights as they were.
    if (status == 0)
        if (trelObjectManager* om = trel_GetObjectManager())
            om->InitAccessManager();
    AnswerStatus(static_cast<uint32_t>(status));
}

void trelAdminPortWorker::DeleteUser()
{
    trelString user;
    {
        trelSocketLoadArchive in(m_socketFile);
        user = in->ReadString();
    }
    const int status = trelModifyUser().DeleteUser(user);
    if (status == 0)
        if (trelObjectManager* om = trel_GetObjectManager())
            om->InitAccessManager();
    AnswerStatus(static_cast<uint32_t>(status));
}

void trelAdminPortWorker::GrantAdminPrivileges()
{
    trelAdminNameListBody body;
    {
        trelSocketLoadArchive in(m_socketFile);
        trel_ReadAdminNameListBody(*in, body);
    }
    trelObjectManager* om = trel_GetObjectManager();
    std::unique_ptr<trelFileData> admins;
    // An empty project means the server's own administrator table; any other name is used only
    // when the vault holds that project.
    if (om && body.project.empty())
        admins.reset(om->GetServerObject(kAdminFile));
    else if (om && om->ProjectExists(body.project))
        admins.reset(om->GetProjectObject(body.project, kAdminFile));
    if (!admins) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::GrantAdminPrivileges() -- Error retrieving admin.trel from project: %s",
                        body.project);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    // An empty list empties the table (its file goes); an administrator can
    // be made again with the server's --create-admin.
    uint32_t status = 0;
    admins->RemoveAllRows();
    FillNameList(*om, *admins, body.names, status);
    // The path is taken before the move, because WriteWhole takes the table and admins is empty
    // after it.
    const trelString path = admins->GetFilePath();
    if (!WriteWhole(std::move(admins))) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::GrantAdminPrivileges() -- Unable to write %s", path);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    om->InitAccessManager();
    AnswerStatus(status);
}

void trelAdminPortWorker::SetGroupUsers()
{
    trelAdminGroupMembersBody body;
    {
        trelSocketLoadArchive in(m_socketFile);
        trel_ReadAdminGroupMembersBody(*in, body);
    }
    trelObjectManager* om = trel_GetObjectManager();
    // The safe-name check comes before any member file is opened, and the name must resolve to a
    // group (2); either failure is answered 61.
    if (!om || !trel_IsSafeName(body.group) || om->GetUserOrGroup(body.group) != 2) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetGroupUsers() -- %s is not a group.", body.group);
        AnswerStatus(61);
        return;
    }
    std::unique_ptr<trelFileData> members(trelDataManager().GetGroupData(body.group));
    if (!members) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::SetGroupUsers() -- Unable to get data file for group: %s", body.group);
        AnswerStatus(61);
        return;
    }
    // The member list is rebuilt from the body alone. Names that are not users, or not groups in
    // the second list, are logged and skipped while the rest are still written and answered 0.
    members->RemoveAllRows();
    for (const trelString& user : body.users) {
        if (om->GetUserOrGroup(user) != 1 || !AppendRow(*members, {user, u"U"}))
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelAdminPortWorker::SetGroupUsers() -- Could not add user: %s to group: %s. User does "
                            u"not exist.",
                            user, body.group);
    }
    for (const trelString& child : body.groups) {
        if (om->GetUserOrGroup(child) != 2 || !AppendRow(*members, {child, u"G"}))
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelAdminPortWorker::SetGroupUsers() -- Could not add child group: %s to group: %s. User "
                            u"does not exist.",
                            child, body.group);
    }
    const trelString path = members->GetFilePath();
    if (!WriteWhole(std::move(members))) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetGroupUsers() -- Unable to write %s", path);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    om->InitAccessManager();
    AnswerStatus(0);
}

void trelAdminPortWorker::DeleteGroup()
{
    trelString group;
    {
        trelSocketLoadArchive in(m_socketFile);
        group = in->ReadString();
    }
    AnswerStatus(static_cast<uint32_t>(trelDeleteGroup().Execute(group)));
}

void trelAdminPortWorker::SetReadAccess()
{
    SetAccessList(kReadAccessFile);
}

void trelAdminPortWorker::SetWriteAccess()
{
    SetAccessList(kWriteAccessFile);
}

void trelAdminPortWorker::SetAccessList(const char16_t* fileName)
{
    std::string bytes;
    XMLStoreBudget::Reservation reservation;
    // The access list comes as a raw body, read against the received-body budget; the reservation
    // is held alongside the bytes.
    ReceiveRawBody(bytes, reservation);
    trelAdminNameListBody body;
    trel_ReadAdminAccessListBody(bytes, body);
    // The buffer's memory is handed back as soon as the body is parsed, before the table is built
    // and written.
    bytes.clear();
    bytes.shrink_to_fit();

    trelObjectManager* om = trel_GetObjectManager();
    // An empty path, a missing object manager or a project the vault does not hold is answered
    // with the file-operation error before anything is written.
    const trelString path = trelDataManager::GetProjectTablePath(body.project, fileName);
    if (!om || path.empty() || !om->ProjectExists(body.project)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetAccessList() -- Unknown project: %s", body.project);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    uint32_t status = 0;
    // The table starts empty instead of being loaded from the file, so the names sent replace the
    // old list entirely.
    auto table = std::make_unique<trelFileData>();
    table->SetFilePath(path);
    FillNameList(*om, *table, body.names, status);
    // The list replaces the file (no rows: the file goes).
    if (!WriteWhole(std::move(table))) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetAccessList() -- Unable to write %s", path);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    // Every list written is loaded, one with an unknown name too: the rights
    // must never lag behind the file (a name taken out of it would keep its
    // access until the next reload).
    om->InitAccessManager();
    AnswerStatus(status);
}

void trelAdminPortWorker::GetAdminPrivileges()
{
    trelString project;
    {
        trelSocketLoadArchive in(m_socketFile);
        project = in->ReadString();
    }
    // The project name is trimmed before it is used, so a padded name still finds its table.
    trel_Trim(project);
    trelObjectManager* om = trel_GetObjectManager();
    std::unique_ptr<trelFileData> admins;
    if (om && project.empty())
        admins.reset(om->GetServerObject(kAdminFile));
    else if (om && om->ProjectExists(project))
        admins.reset(om->GetProjectObject(project, kAdminFile));
    trelStringArray names;
    uint32_t status = 0;
    // The names array is written even on failure, empty, after the error status.
    if (!admins) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::GetAdminPrivileges() -- Unable to retrieve admin.trel for project %s",
                        project);
        status = TREL_ERR_FILE_OPERATION;
    } else {
        admins->GetColumn(0, &names);
    }
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(status);
    out->WriteStringArray(names);
    out.Close();
}

void trelAdminPortWorker::AddGroup()
{
    trelString group;
    {
        trelSocketLoadArchive in(m_socketFile);
        group = in->ReadString();
    }
    // The name is trimmed before trelAddGroup sees it.
    trel_Trim(group);
    AnswerStatus(static_cast<uint32_t>(trelAddGroup().Execute(group)));
}

void trelAdminPortWorker::ModifyGroup()
{
    trelString oldName, newName;
    {
        trelSocketLoadArchive in(m_socketFile);
        oldName = in->ReadString();
        newName = in->ReadString();
    }
    AnswerStatus(static_cast<uint32_t>(trelModifyGroup().Execute(oldName, newName)));
}

void trelAdminPortWorker::SetProjectAccess()
{
    trelAdminProjectAccessBody body;
    {
        trelSocketLoadArchive in(m_socketFile);
        trel_ReadAdminProjectAccessBody(*in, body);
    }
    // Both lists asked to hold the name: answered with nothing, as the
    // administration client expects.
    if (body.read != 0 && body.write != 0)
        return;
    trelObjectManager* om = trel_GetObjectManager();
    // With no object manager the kind stays empty, so the request is answered 6 as for an unknown
    // name.
    const trelString kind = om ? KindText(*om, body.name) : trelString();
    if (kind.empty()) {
        AnswerStatus(6);
        return;
    }
    if (!om->ProjectExists(body.project)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::SetProjectAccess() -- Unknown project: %s",
                        body.project);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    // Both lists are written in one commit: either both change or neither.
    trelTransactionSet changed(true);
    // The write list is handled before the read list. A table that needs no change is dropped and
    // never joins the set.
    const struct {
        const char16_t* file;
        bool present;
    } lists[] = {{kWriteAccessFile, body.write != 0}, {kReadAccessFile, body.read != 0}};
    for (const auto& list : lists) {
        std::unique_ptr<trelFileData> table(om->GetProjectObject(body.project, list.file));
        if (!table) {
            AnswerStatus(TREL_ERR_FILE_OPERATION);
            return;
        }
        // Only a mismatch changes a table. For example, a name on the read list only, with write
        // set and read clear, is appended to the write list and removed from the read list.
        const bool listed = trel_ScanKeyRow(*table, 0, body.name) >= 0;
        bool change = false;
        if (listed && !list.present)
            change = RemoveRowsOf(*table, body.name);
        else if (!listed && list.present)
            change = AppendRow(*table, {body.name, kind, u"+"});
        if (change) {
            if (changed.Add(table.get()) == 0) {
                AnswerStatus(TREL_ERR_FILE_OPERATION);
                return; // the table still ours, it goes with the pointer
            }
            (void)table.release(); // the set's now
        }
    }
    if (!changed.Commit(true)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::SetProjectAccess() -- Unable to write the access "
                        u"lists of project: %s",
                        body.project);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    om->InitAccessManager();
    AnswerStatus(0);
}

void trelAdminPortWorker::AddOrRemoveUserFromGroup()
{
    trelAdminGroupMemberBody body;
    {
        trelSocketLoadArchive in(m_socketFile);
        trel_ReadAdminGroupMemberBody(*in, body);
    }
    trelObjectManager* om = trel_GetObjectManager();
    // The member must exist as a user; otherwise the answer is the unknown-user code and no group
    // file is opened.
    if (!om || !om->GetUserManager()->Exists(body.member)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::AddOrRemoveUserFromGroup() -- User does not exist: %s",
                        body.member);
        AnswerStatus(TREL_ERR_UNKNOWN_USER);
        return;
    }
    std::unique_ptr<trelFileData> members;
    // The group's file is opened only for a safe name that resolves to a group; anything else is
    // answered 61.
    if (trel_IsSafeName(body.group) && om->GetUserOrGroup(body.group) == 2)
        members.reset(trelDataManager().GetGroupData(body.group));
    if (!members) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::AddOrRemoveUserFromGroup() -- Unable to get data file for group: %s",
                        body.group);
        AnswerStatus(61);
        return;
    }
    const bool listed = trel_ScanKeyRow(*members, 0, body.member) >= 0;
    // Adding a member already listed is refused with the bad-name code, and removing one not
    // listed with the unknown-user code; neither writes the file.
    if (body.add != 0) {
        if (listed) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelAdminPortWorker::AddOrRemoveUserFromGroup() -- User %s already exists in group: %s",
                            body.member, body.group);
            AnswerStatus(TREL_ERR_BAD_USER_NAME);
            return;
        }
        if (!AppendRow(*members, {body.member, KindText(*om, body.member)})) {
            AnswerStatus(TREL_ERR_FILE_OPERATION);
            return;
        }
    } else {
        if (!listed) {
            trel_LogMessage(
                TREL_LOG_ERRORA,
                u"trelAdminPortWorker::AddOrRemoveUserFromGroup() -- User %s can not be found in group : %s",
                body.member, body.group);
            AnswerStatus(TREL_ERR_UNKNOWN_USER);
            return;
        }
        RemoveRowsOf(*members, body.member);
    }
    const trelString path = members->GetFilePath();
    if (!WriteWhole(std::move(members))) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAdminPortWorker::AddOrRemoveUserFromGroup() -- Unable to write %s",
                        path);
        AnswerStatus(TREL_ERR_FILE_OPERATION);
        return;
    }
    // Access rights are reloaded after the member file is written, so the next request sees the
    // new membership.
    om->InitAccessManager();
    AnswerStatus(0);
}
