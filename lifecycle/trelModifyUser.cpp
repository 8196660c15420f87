/*
 * Renames or deletes a user. ChangeUserData, ProjectChange and ChangeGroupInfo run over the vault,
 * each project and each group; they edit tables in memory and add them to the shared
 * trelTransactionSet in m_pTables. The user manager then commits that set together with the
 * account change. Only after a successful commit are the documents collected in m_arrChangedOwners
 * given their new owner in the memory tree and the document pool. Run resets the member fields at
 * its start, and the step methods read them instead of taking parameters.
 */
#include "lifecycle/trelModifyUser.h"

#include "datamgr/trelUserManager.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransactionSet.h"
#include "platform/trelCaseFold.h"
#include "records/trelOwnerData.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <set>
#include <vector>

namespace {

// Column 0 of the same table holds the document name.
constexpr int kOwnerColumn = 4; // of "treeinfo.trel"

} // namespace

trelModifyUser::trelModifyUser() = default;

trelModifyUser::~trelModifyUser() = default;

int trelModifyUser::Run(trelStringView oldName, trelStringView newName)
{
    if (oldName.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::CreateProject() -- Original user string is empty.");
        return TREL_ERR_GENERAL;
    }
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return TREL_ERR_GENERAL;
    // The steps read these fields instead of parameters, so they are all set before the first step
    // runs.
    m_strOldName.assign(oldName);
    m_strNewName.assign(newName);
    // An empty new name means delete: the steps then remove rows instead of renaming them.
    m_bDelete = newName.empty();
    m_pTables = std::make_unique<trelTransactionSet>(true);
    m_arrChangedOwners.clear();

    if (!m_bDelete) {
        // A user name is shown by every client and written into tables,
        // notifications and the log: it must be one line of a bounded length.
        if (!trel_IsSafeName(newName))
            return TREL_ERR_BAD_USER_NAME;
        // Renaming to the same name in another case skips the existence check, so renaming ann to
        // Ann is allowed.
        if (!trel_StringsEqual(oldName, newName, false) && om->GetUserManager()->Exists(newName))
            return TREL_ERR_BAD_USER_NAME;
        // A result of 2 is the group answer; the group rename test gets 2 for a renamed group.
        // Here it gives 35.
        if (om->GetUserOrGroup(newName) == 2)
            return 35;
    }

    // ChangeUserData takes over the table that GetServerObject returns. It treats a null table as
    // unreadable.
    if (!ChangeUserData(om->GetServerObject(u"admin.trel"))) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::Run() -- Transaction aborted; unable to change %s",
                        u"admin.trel");
        // Resetting the set frees every table collected so far, none of them written.
        m_pTables.reset();
        return TREL_ERR_GENERAL;
    }
    trelStringArray projects;
    om->GetProjects(projects);
    for (const trelString& project : projects) {
        if (!ProjectChange(project)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelModifyUser::Run() -- Transaction aborted; unable to change project: %s", project);
            m_pTables.reset();
            return TREL_ERR_GENERAL;
        }
    }
    trelStringArray groups;
    om->GetGroups(groups);
    for (const trelString& group : groups) {
        if (!ChangeGroupInfo(group)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelModifyUser::Run() -- Transaction aborted; unable to change group: %s", group);
            m_pTables.reset();
            return TREL_ERR_GENERAL;
        }
    }

    // The user's own row joins the commit: a failed write of any table
    // leaves every file, and the accounts, as they were.
    const trelError committed = om->GetUserManager()->CommitRenameOrDelete(m_strOldName, m_strNewName, *m_pTables);
    // The set is released right after the commit, whatever its outcome.
    m_pTables.reset();
    if (committed.GetCode() == TREL_ERR_BAD_USER_NAME)
        return TREL_ERR_BAD_USER_NAME;
    if (!committed.IsOK()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::Run() -- Could not commit data.");
        return TREL_ERR_GENERAL;
    }

    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    // These owner changes follow the commit. A missing tree or tree item is only logged, because
    // the files are already written.
    for (const trelString& document : m_arrChangedOwners) {
        if (!tree || !tree->SetOwner(document, m_strNewName))
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelModifyUser::Run() -- Possible error, trelMemTreeManager cannot find: %s", document);
        // The pool follows the owner file even when the tree lacks the item.
        om->dpSetOwnership(document, m_strNewName);
    }
    // The vault is marked changed only when at least one owner file changed.
    if (!m_arrChangedOwners.empty())
        om->MarkVaultChanged();
    return TREL_ERR_SUCCESS;
}

bool trelModifyUser::ProjectChange(trelStringView project)
{
    if (project.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::ProjectChange() -- Input parameter i_strProject was empty.");
        return false;
    }
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return false;
    // The project's administrator table is checked first, then the two access lists.
    if (!ChangeUserData(om->GetProjectObject(project, u"admin.trel"))) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::ProjectChange() -- Unable to change users on admin.trel");
        return false;
    }
    for (const char16_t* list : {u"access_read.trel", u"access_write.trel"}) {
        trelFileData* table = om->GetProjectObject(project, list);
        // The path is read before ChangeUserData takes over the table, and possibly deletes it, so
        // that the log message can still name the file.
        const trelString path = table ? table->GetFilePath() : trelString();
        if (!ChangeUserData(table)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelModifyUser::ProjectChange() -- Unable to change users on %s for project: %s. File "
                            u"Data: %s",
                            list, project, path);
            return false;
        }
    }

    std::unique_ptr<trelFileData> treeInfo(om->GetProjectObject(project, u"treeinfo.trel"));
    if (!treeInfo) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelModifyUser::ProjectChange() -- Unable to read treeinfo.trel of project: %s", project);
        return false;
    }
    // The owner files are read first: one that cannot be read stops the
    // operation before anything is collected for the commit.
    std::vector<std::unique_ptr<trelOwnerData>> owners;
    std::vector<trelString> ownedDocuments;
    std::set<trelString> seen;
    bool changed = false;
    // Every row owned by the old name gets the new name. On delete, m_strNewName is empty, so the
    // owner cell becomes empty.
    for (int row = 0; row < treeInfo->GetRowCount(); ++row) {
        if (!trel_StringsEqual(treeInfo->GetCellString(row, kOwnerColumn), m_strOldName, false))
            continue;
        if (!treeInfo->SetCell(row, kOwnerColumn, m_strNewName))
            return false;
        changed = true;
        const trelString document = treeInfo->GetCellString(row, 0);
        // A document listed twice has one owner file, written once.
        if (!seen.insert(trel_FoldCase(document)).second)
            continue;
        if (trelDataManager::GetDocumentFolder(document, project).empty()) {
            // No folder can be named for it, so it has no owner file.
            trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::ProjectChange() -- No owner file for: %s", document);
            continue;
        }
        std::unique_ptr<trelOwnerData> owner(m_dataManager.GetOwnerData(document, project));
        if (!owner) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::ProjectChange() -- Unable to read the owner file of: %s",
                            document);
            return false;
        }
        // The owner file is changed only while it still names the old user. Otherwise it is logged
        // and skipped, and the tree-info row keeps its change.
        const trelString current = owner->GetOwner();
        if (!trel_StringsEqual(current, m_strOldName, false)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelModifyUser::ProjectChange() -- Owner file: %s not changed because current user (%s) "
                            u"is not the same as original user",
                            owner->GetFilePath(), current);
            continue;
        }
        if (!owner->SetOwner(m_strNewName))
            return false;
        owners.push_back(std::move(owner));
        ownedDocuments.push_back(document);
    }
    // The tree info joins the set only when a row changed, and then each owner file does. A
    // document enters m_arrChangedOwners only after its file has been added.
    if (changed && !m_pTables->Add(treeInfo.release()))
        return false;
    // owners and ownedDocuments are pushed together, so the same index pairs a file with its
    // document.
    for (size_t i = 0; i < owners.size(); ++i) {
        if (!m_pTables->Add(owners[i].release()))
            return false;
        m_arrChangedOwners.push_back(ownedDocuments[i]);
    }
    return true;
}

bool trelModifyUser::ChangeUserData(trelFileData* table)
{
    // Because the table is taken over first, every return frees a table that did not join the set.
    std::unique_ptr<trelFileData> owned(table);
    if (!owned) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::ChangeUserData() -- NULL input parameter: i_pUserData.");
        return false;
    }
    // Every row of the name: a copy left behind would keep its rights.
    std::vector<int> rows;
    owned->FindRows(m_strOldName, 0, &rows, false);
    if (rows.empty())
        return true;
    // Rows are edited from the last to the first so that removals do not shift the indexes still
    // to be used: for rows 1 and 3, row 3 goes first, then row 1.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const bool done = m_bDelete ? owned->RemoveRow(*row) : owned->SetCell(*row, 0, m_strNewName);
        if (!done)
            return false;
    }
    // An unchanged table has already been freed by the return above. A changed one passes to the
    // set, and an Add result of 0 counts as failure.
    return m_pTables->Add(owned.release()) != 0;
}

bool trelModifyUser::ChangeGroupInfo(trelStringView group)
{
    if (group.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::ChangeGroupInfo() -- Input parameter (i_strGroup) is NULL.");
        return false;
    }
    // Returning true lets Run go on past such a group instead of stopping.
    if (!trel_IsSafeName(group)) {
        // A listed name that cannot stand in a path has no member file.
        trel_LogMessage(TREL_LOG_ERRORA, u"trelModifyUser::ChangeGroupInfo() -- Skipped the group: %s", group);
        return true;
    }
    std::unique_ptr<trelFileData> members(m_dataManager.GetGroupData(group));
    if (!members) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelModifyUser::ChangeGroupInfo() -- Failed to obtain group data file for: %s", group);
        return false;
    }
    bool changed = false;
    // Only rows typed "U" are edited, so a group of the same name listed as a member stays.
    // Walking backwards keeps the indexes valid while rows are removed.
    for (int row = members->GetRowCount() - 1; row >= 0; --row) {
        if (!trel_StringsEqual(members->GetCellString(row, 0), m_strOldName, false) ||
            !trel_StringsEqual(members->GetCellString(row, 1), u"U", false))
            continue;
        const bool done = m_bDelete ? members->RemoveRow(row) : members->SetCell(row, 0, m_strNewName);
        if (!done)
            return false;
        changed = true;
    }
    // Unchanged member tables are not added, so the commit writes only the tables that named the
    // user.
    return !changed || m_pTables->Add(members.release()) != 0;
}
