// The data manager's project queries and attribute writes: a project's
// attributes, the project list a user is shown, a project's direct
// sub-projects, its administrators and the files of its unrestricted folder.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelNonManagedReferenceAttributesData.h"
#include "records/trelProjectAttributesData.h"
#include "records/trelProjectInfo.h"
#include "records/trelProjects.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <memory>
#include <utility>
#include <vector>

namespace {

// True when the user's name is a key (column 0, without regard to case) of
// the table, which is deleted.
bool ListsUser(trelFileData* table, trelStringView user)
{
    std::unique_ptr<trelFileData> owned(table);
    if (!owned || user.empty())
        return false;
    (void)owned->SetIndex(0); // a repeated key ends the index; the rows before it still count
    return owned->LookupIndex(user) >= 0;
}

// One row of "projects.trel".
struct ProjectRow {
    int depth = 0;
    trelString name;
    trelString description;
};

std::vector<ProjectRow> ReadProjectRows(trelFileData& table)
{
    std::vector<ProjectRow> rows;
    rows.reserve(static_cast<size_t>(table.GetRowCount()));
    for (int row = 0; row < table.GetRowCount(); ++row)
        rows.push_back({table.GetCellInt(row, 0), table.GetCellString(row, 1), table.GetCellString(row, 2)});
    return rows;
}

// The end of the row's sub-tree: the first following row whose depth is
// not greater.
size_t SubtreeEnd(const std::vector<ProjectRow>& rows, size_t row)
{
    size_t end = row + 1;
    while (end < rows.size() && rows[end].depth > rows[row].depth)
        ++end;
    return end;
}

// Depth and the user's access code of one row of the project list.
struct trelModAccess {
    int depth = 0;
    int access = 0;
};

} // namespace

trelResult trelDataManager::GetProjectInfo(trelStringView project, trelStringView user, trelProjectInfo& info)
{
    trelServerLockHold held(trelServerLockHold::Kind::Read, TREL_ERR_FILE_OPERATION);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    info.SetAccess(0);
    if (!user.empty())
        info.SetAccess(om->GetProjectAccessPermissions(project, user));
    std::unique_ptr<trelProjectAttributesData> attributes(GetProjectAttributesData(project));
    if (!attributes) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetProjectInfo() -- Unable to open attributes.trel file for project %s",
                        project);
        return TREL_ERR_FILE_OPERATION;
    }
    info.SetDescription(attributes->GetCellString(0, 0));
    info.SetParentProject(attributes->GetCellString(1, 0));
    info.SetAttributeFlag(attributes->GetCellInt(2, 0) != 0 ? 1 : 0);
    info.SetAttributeText(attributes->GetCellString(3, 0));
    return trelResult();
}

trelResult trelDataManager::SetProjectInfo(trelStringView project, const trelProjectInfo& info, trelStringView user)
{
    if (!trel_IsSafeName(project))
        return TREL_ERR_FILE_OPERATION;
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_FILE_OPERATION);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();

    // Another project holding the description refuses the change: the next
    // project reload would otherwise rename one of the two.
    trelStringArray projects;
    om->GetProjects(projects);
    for (const trelString& other : projects) {
        std::unique_ptr<trelProjectAttributesData> attributes(GetProjectAttributesData(other));
        if (!attributes)
            return TREL_ERR_FILE_OPERATION;
        if (!trel_EqualsNoCase(other, project) &&
            trel_EqualsNoCase(attributes->GetCellString(0, 0), info.GetDescription())) {
            return TREL_ERR_DESCRIPTION_USED;
        }
    }

    // The parent may be neither the project nor one of its sub-projects: the
    // cycle would drop both from the project list. Walk up from the new
    // parent; the walk ends after as many steps as there are projects.
    trelString ancestor = info.GetParentProject();
    for (size_t step = 0; !ancestor.empty() && step <= projects.size(); ++step) {
        if (trel_EqualsNoCase(ancestor, project))
            return TREL_ERR_NO_SUCH_PARENT;
        std::unique_ptr<trelProjectAttributesData> attributes(
            om->ProjectExists(ancestor) ? GetProjectAttributesData(ancestor) : nullptr);
        ancestor = attributes ? attributes->GetCellString(1, 0) : trelString();
    }

    trelProjectInfo previous;
    if (const trelResult read = GetProjectInfo(project, trelStringView(), previous); !read.ok())
        return read;
    std::unique_ptr<trelProjectAttributesData> attributes(GetProjectAttributesData(project));
    if (!attributes) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::SetProjectInfo() -- Unable to open attributes.trel for project: %s",
                        project);
        return TREL_ERR_FILE_OPERATION;
    }
    attributes->RemoveAllRows();
    attributes->AddRowFromArray({info.GetDescription()});
    attributes->AddRowFromArray({info.GetParentProject()});
    attributes->AddRowFromArray({trel_IntToString(info.GetAttributeFlag())});
    attributes->AddRowFromArray({info.GetAttributeText()});
    if (!attributes->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::SetProjectInfo() -- Unable to write attributes.trel for project: %s",
                        project);
        return TREL_ERR_FILE_OPERATION;
    }

    // The file is written: a memory tree that does not take the change (its
    // lock refused, no such project item) is logged, and the next tree load
    // shows it.
    if (!trelMemTreeManager::GetInstance()->SetProjectParent(project, info.GetParentProject(), info.GetDescription()))
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::SetProjectInfo() -- the memory tree did not take the change of project %s",
                        project);

    const bool changed = info.GetNumber() != 0 ||
                         !trel_EqualsNoCase(info.GetDescription(), previous.GetDescription()) ||
                         !trel_EqualsNoCase(info.GetParentProject(), previous.GetParentProject());
    if (changed) {
        // Notifications are best effort (a refused one is logged).
        (void)trelXMLNotification().NotifyModifyProject(project, user);
        const trelString copiedFrom = info.GetText2().empty() ? trelString(u"NO") : info.GetText2();
        (void)trelXMLNotification().NotifyDetailedModifyProject(
            project, user, info.GetNumber() != 0, previous.GetDescription(), info.GetDescription(),
            previous.GetParentProject(), info.GetParentProject(), copiedFrom);
    }
    om->InitProjects();
    return trelResult();
}

trelResult trelDataManager::GetProjects(trelStringView user, std::unique_ptr<trelProjects>& first, bool accessibleOnly,
                                        bool includeUnrestricted, trelStringSet* exclusions)
{
    first.reset();
    trelServerLockHold held(trelServerLockHold::Kind::Read, TREL_ERR_GENERAL);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    std::unique_ptr<trelFileData> table(om->GetServerObject(u"projects.trel"));
    if (!table)
        return TREL_ERR_GENERAL;
    std::vector<ProjectRow> rows = ReadProjectRows(*table);
    table.reset();

    // From the last row up, so that the rows below an excluded one are
    // already settled when it goes with its sub-tree.
    if (exclusions && exclusions->GetCount() > 0) {
        for (size_t row = rows.size(); row-- > 0;) {
            if (exclusions->Contains(rows[row].name))
                rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row),
                           rows.begin() + static_cast<std::ptrdiff_t>(SubtreeEnd(rows, row)));
        }
    }

    std::vector<trelModAccess> access;
    access.reserve(rows.size());
    for (const ProjectRow& row : rows)
        access.push_back({row.depth, om->GetProjectAccessPermissions(row.name, user)});

    // Whether the row or any row of its sub-tree gives read or write access:
    // one pass from the last row up, the rows below a row on a stack until
    // their parent takes them.
    std::vector<char> reachable(rows.size(), 0);
    if (accessibleOnly) {
        std::vector<std::pair<int, bool>> below; // depth, reachable
        for (size_t row = rows.size(); row-- > 0;) {
            bool any = access[row].access == 1 || access[row].access == 2;
            while (!below.empty() && below.back().first > rows[row].depth) {
                any = any || below.back().second;
                below.pop_back();
            }
            reachable[row] = any ? 1 : 0;
            below.emplace_back(rows[row].depth, any);
        }
    }

    // The node kept for the row last seen at each depth; null when that row's
    // node was dropped, so that a node never names a parent of another
    // branch.
    std::vector<trelProjects*> lastAtDepth;
    trelProjects* last = nullptr;
    for (size_t row = 0; row < rows.size(); ++row) {
        const int depth = rows[row].depth;
        bool keep = !accessibleOnly || reachable[row] != 0;
        if (access[row].access == 4 && !includeUnrestricted)
            keep = false;
        auto node = keep ? std::make_unique<trelProjects>() : nullptr;
        trelProjects* kept = node.get();
        if (node) {
            node->SetName(rows[row].name);
            node->SetDescription(rows[row].description);
            node->SetAccess(access[row].access);
            node->SetDepth(depth);
            if (last)
                node->SetPrevName(last->GetName());
            if (depth > 0 && static_cast<size_t>(depth) <= lastAtDepth.size() && lastAtDepth[depth - 1])
                node->SetParentName(lastAtDepth[depth - 1]->GetName());
            if (last)
                last = last->SetNext(std::move(node));
            else {
                first = std::move(node);
                last = first.get();
            }
        }
        if (depth >= 0) {
            if (lastAtDepth.size() <= static_cast<size_t>(depth))
                lastAtDepth.resize(static_cast<size_t>(depth) + 1, nullptr);
            lastAtDepth[depth] = kept;
            lastAtDepth.resize(static_cast<size_t>(depth) + 1);
        }
    }
    if (!first)
        return TREL_ERR_NO_TREE;
    return trelResult();
}

trelResult trelDataManager::GetSubProjects(trelStringView project, trelStringView user, trelStringSet* exclusions,
                                           trelStringArray& names, trelStringArray& descriptions,
                                           std::vector<int32_t>& access)
{
    names.clear();
    descriptions.clear();
    access.clear();
    trelServerLockHold held(trelServerLockHold::Kind::Read, TREL_ERR_GENERAL);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    if (!project.empty() && !om->ProjectExists(project))
        return TREL_ERR_PROJECT_NOT_IN_POOL;
    std::unique_ptr<trelFileData> table(om->GetServerObject(u"projects.trel"));
    if (!table)
        return TREL_ERR_GENERAL;
    const std::vector<ProjectRow> rows = ReadProjectRows(*table);
    table.reset();
    size_t row = 0;
    while (row < rows.size() && !trel_EqualsNoCase(rows[row].name, project))
        ++row;
    if (project.empty() || row >= rows.size())
        return trelResult();
    const int depth = rows[row].depth;
    for (size_t below = row + 1; below < SubtreeEnd(rows, row); ++below) {
        if (rows[below].depth != depth + 1)
            continue;
        if (exclusions && exclusions->Contains(rows[below].name))
            continue;
        names.push_back(rows[below].name);
        descriptions.push_back(rows[below].description);
        access.push_back(om->GetProjectAccessPermissions(rows[below].name, user));
    }
    return trelResult();
}

bool trelDataManager::IsProjectAdmin(trelStringView project, trelStringView user)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om || user.empty())
        return false;
    if (trel_IsSafeName(project) && ListsUser(om->GetProjectObject(project, u"admin.trel"), user))
        return true;
    if (ListsUser(om->GetServerObject(u"admin.trel"), user))
        return true;
    return om->IsAdmin(user);
}

trelString trelDataManager::GetNonRevManagedDocPath(trelStringView document, trelStringView project)
{
    if (document.empty() || project.empty() || !trel_IsSafeName(document))
        return trelString();
    trelProjectInfo info;
    if (!GetProjectInfo(project, trelStringView(), info).ok() || info.GetAttributeFlag() != 0 ||
        info.GetAttributeText().empty())
        return trelString();
    std::unique_ptr<trelNonManagedReferenceAttributesData> attributes(
        GetNonRevManagedRefAttributesData(document, project));
    if (!attributes || attributes->GetRowCount() != trelNonManagedReferenceAttributesData::kRows)
        return trelString();
    const trelString subPath = attributes->GetExtraSubPath();
    if (subPath.empty())
        return trelString();
    // The sub-path is read from a vault file that a client's check-in
    // wrote: each of its components must be one safe name, so that the path
    // stays below the project's folder. A trailing '\' is its usual end.
    size_t start = 0;
    while (start < subPath.size()) {
        size_t end = subPath.find(u'\\', start);
        if (end == trelString::npos)
            end = subPath.size();
        if (!trel_IsSafeName(trelStringView(subPath).substr(start, end - start)))
            return trelString();
        start = end + 1;
    }
    const trelString path = trel_Format(u"%s\\%s%s", info.GetAttributeText(), subPath, document);
    return trelFileSystem::Exists(path) ? path : trelString();
}
