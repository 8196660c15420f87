// The object manager's project tables (project list, descriptions and the
// server table "projects.trel") and its document types.
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelProjectAttributesData.h"
#include "records/trelRecordServices.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxDepth = 100;
constexpr int kDuplicateCandidates = 999;

// Picks the description of a project found in the folder search: its own,
// or the folder name when it has none; one the set holds already (in any
// case) is replaced by the first free "<folder>-<n>". Whether the stored
// description must be written back is reported through changed.
trelString ChooseDescription(const trelString& folder, trelString description, trelStringSet& taken, bool& changed)
{
    changed = false;
    if (description.empty()) {
        description = folder;
        changed = !taken.Contains(description);
    }
    if (taken.Contains(description)) {
        trelString candidate;
        bool found = false;
        for (int n = 0; n < kDuplicateCandidates; ++n) {
            candidate = trel_Format(u"%s-%d", folder, n);
            if (!taken.Contains(candidate)) {
                found = true;
                break;
            }
        }
        if (found) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelObjectManager::InitProjects() -- Renamed a duplicate project description: %s "
                            u"(Original project: %s)",
                            candidate, folder);
        } else {
            candidate = trel_Format(u"%s-%d", folder, kDuplicateCandidates);
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelObjectManager::InitProjects() -- Found a project: (%s) with illegal description: "
                            u"(%s)",
                            folder, candidate);
        }
        description = candidate;
        changed = true;
    }
    return description;
}

// The project folders under "projects", the names of those that can stand
// as a project. False when the folder cannot be listed (no empty vault).
bool ListProjectFolders(std::vector<trelFileInfo>& entries)
{
    const trelString root = trel_GetVaultRoot();
    if (root.empty())
        return true;
    if (const trelWinError e = trelFileSystem::ListDirectory(root + u"projects", entries)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::InitProjects() -- Cannot list %sprojects: %s (%d)", root,
                        trel_GetErrorText(e), e);
        return false;
    }
    return true;
}

// First phase: the projects found as folders, sorted, each with a
// description of its own (a missing or duplicate one is chosen anew and
// written back to its attributes.trel).
void ReadProjectFolders(const std::vector<trelFileInfo>& entries, trelStringArray& projects,
                        std::map<trelString, trelString>& projectDescriptions)
{
    trelStringSet folders(true, 257);
    trelStringSet descriptions(false, 257);

    trelDataManager dataManager;
    for (const trelFileInfo& entry : entries) {
        if (!entry.isDirectory || entry.isSymlink || entry.name == u"." || entry.name == u"..")
            continue;
        // A folder whose name cannot stand as one vault path component (a
        // '\' or ':' in it, say) would name another place: it is no project.
        if (!trel_IsSafeName(entry.name)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelObjectManager::InitProjects() -- Skipped a project folder with an "
                            u"unusable name: %s",
                            entry.name);
            continue;
        }
        folders.Add(entry.name, 1);

        std::unique_ptr<trelProjectAttributesData> attributes(dataManager.GetProjectAttributesData(entry.name));
        bool changed = false;
        const trelString description = ChooseDescription(
            entry.name, attributes ? attributes->GetDescription() : trelString(), descriptions, changed);
        if (attributes && changed) {
            attributes->SetDescription(description);
            // The new description serves this run either way; the file is
            // mended again at the next start.
            if (!attributes->Flush())
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelObjectManager::InitProjects() -- Cannot write the description of project %s",
                                entry.name);
        }
        descriptions.Add(description, 1);
        projectDescriptions[trel_FoldCase(entry.name)] = description;
    }
    folders.GetSortedStrings(projects);
}

// The rows of "projects.trel": depth, name and description; a child's row
// follows its parent's.
void PutProjectRow(trelFileData& table, int row, trelStringView depth, trelStringView name, trelStringView description)
{
    const trelStringArray cells{trelString(depth), trelString(name), trelString(description)};
    if (row >= table.GetRowCount()) {
        table.AddRowFromArray(cells);
        return;
    }
    table.InsertRow(row, 3);
    for (int column = 0; column < 3; ++column)
        table.SetCell(row, column, cells[column]);
}

// The projects under each parent (keyed by its folded name; every project
// has an entry) and the descriptions of those that have a parent.
struct ProjectChildren {
    std::map<trelString, trelStringArray> children;
    std::map<trelString, trelString> descriptions;
};

// Second phase: each project's parent read from its attributes.trel (a
// parent that is no project is removed there); top-level projects get
// their rows at once, the others wait under their parent.
ProjectChildren ReadProjectParents(trelObjectManager& om, const trelStringArray& projects, trelFileData& table)
{
    ProjectChildren tree;
    for (const trelString& project : projects) {
        trelString parent;
        trelString description;
        std::unique_ptr<trelFileData> attributes(om.GetProjectObject(project, u"attributes.trel"));
        if (!attributes) {
            description = u"Unknown Project";
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelObjectManager::InitProjects() -- Unable to open attributes.trel for project: %s",
                            project);
        } else {
            parent = attributes->GetCellString(1, 0);
            description = attributes->GetCellString(0, 0);
            const bool listed = std::any_of(projects.begin(), projects.end(),
                                            [&](const trelString& p) { return trel_EqualsNoCase(p, parent); });
            if (!parent.empty() && !listed) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelObjectManager::InitProjects::Project %s has invalid parent project: %s in "
                                u"attributes.trel. Removed.",
                                project, parent);
                parent.clear();
                attributes->SetCell(1, 0, trelStringView());
                if (!attributes->Flush())
                    trel_LogMessage(TREL_LOG_ERRORA,
                                    u"trelObjectManager::InitProjects() -- Cannot write attributes.trel of project %s",
                                    project);
            }
        }
        const trelString key = trel_FoldCase(project);
        if (parent.empty()) {
            PutProjectRow(table, table.GetRowCount(), u"0", project, description);
        } else {
            tree.children[trel_FoldCase(parent)].push_back(project);
            tree.descriptions[key] = description;
        }
        tree.children.try_emplace(key);
    }
    return tree;
}

// Third phase: the waiting projects placed under their parents' rows, one
// depth per pass; walking from the bottom keeps the rows not yet visited
// where they are. What is left lies deeper than the limit or in a loop of
// parents that never reaches a top-level project: such projects get no row.
void PlaceChildProjects(ProjectChildren& tree, trelFileData& table)
{
    for (int pass = 0; !tree.children.empty() && pass < kMaxDepth; ++pass) {
        const trelString depth = trel_Format(u"%d", pass + 1);
        for (int row = table.GetRowCount() - 1; row >= 0; --row) {
            int rowDepth = 0;
            if (!table.TryGetCellInt(row, 0, rowDepth) || rowDepth != pass)
                continue;
            const trelString key = trel_FoldCase(table.GetCellString(row, 1));
            auto found = tree.children.find(key);
            if (found == tree.children.end())
                continue;
            const trelStringArray& list = found->second;
            for (auto child = list.rbegin(); child != list.rend(); ++child)
                PutProjectRow(table, row + 1, depth, *child, tree.descriptions[trel_FoldCase(*child)]);
            if (tree.children.erase(key) == 0)
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelObjectManager::InitProjects() -- Unable to remove project %s from "
                                u"mapParentToChild",
                                key);
        }
    }
}

} // namespace

bool trelObjectManager::InitProjects()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing projects.");
    trelCriticalSectionToken token(&m_projectDescriptionsLock);
    std::vector<trelFileInfo> entries;
    // A folder that cannot be listed is no empty vault: projects.trel and
    // the list in memory stay as they are.
    if (!ListProjectFolders(entries)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"End: Projects had errors.");
        return false;
    }
    m_projects.clear();
    m_projectDescriptions.clear();
    ReadProjectFolders(entries, m_projects, m_projectDescriptions);
    const trelStringArray projects = m_projects;

    std::unique_ptr<trelFileData> table(GetServerObject(u"projects.trel"));
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA, u"End: Projects had errors.");
        return false;
    }
    table->RemoveAllRows();
    ProjectChildren tree = ReadProjectParents(*this, projects, *table);
    PlaceChildProjects(tree, *table);

    if (!table->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::InitProjects() -- Cannot write projects.trel");
        trel_LogMessage(TREL_LOG_ERRORA, u"End: Projects had errors.");
        return false;
    }
    MarkVaultChanged();
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing projects.");
    return true;
}

bool trelObjectManager::InitDocTypes()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing document types.");
    std::unique_ptr<trelFileData> table(GetServerObject(u"doc_types.trel"));
    if (!table) {
        trel_LogMessage(
            TREL_LOG_ERRORA,
            u"trelObjectManager::InitDocTypes() -- Unable to use doc_types.trel. Could not init doc types.");
        return false;
    }

    std::map<trelString, trelString> names;
    for (int row = 0; row < table->GetRowCount(); ++row) {
        const trelString description = table->GetCellString(row, 0);
        trelString list = table->GetCellString(row, 1);
        list.erase(std::remove(list.begin(), list.end(), u' '), list.end());
        size_t start = 0;
        while (start < list.size()) {
            size_t comma = list.find(u',', start);
            if (comma == trelString::npos)
                comma = list.size();
            names[trel_FoldCase(trelStringView(list).substr(start, comma - start))] = description;
            start = comma + 1;
        }
    }
    table.reset();

    std::map<trelString, int> types;
    if (ShortExtensionsAreZq()) {
        for (const auto& [ext, type] :
             {std::pair<const char16_t*, int>{u"asm", 2}, {u"prt", 3}, {u"drw", 4}, {u"lfp", 5}, {u"drt", 6}})
            types[ext] = type;
    }
    static constexpr std::pair<const char16_t*, int> kFixed[] = {
        {u"mbfasm", 2}, {u"mbfprt", 3}, {u"mbfdrw", 4}, {u"mbflfp", 5}, {u"mbfblk", 5}, {u"mbfdrt", 6}, {u"doc", 7},
        {u"xls", 8},    {u"ppt", 9},    {u"pps", 9},    {u"pot", 9},    {u"dwg", 10},   {u"exe", 11},   {u"bmp", 12},
        {u"jpg", 12},   {u"jpeg", 12},  {u"gif", 12},   {u"tif", 12},   {u"tiff", 12},  {u"wmf", 12},   {u"txt", 13},
        {u"igs", 14},   {u"iges", 14},  {u"dxf", 15},   {u"pdf", 16},   {u"zip", 17}};
    for (const auto& [ext, type] : kFixed)
        types[ext] = type;

    {
        trelExclusiveLock lock(m_docTypesLock);
        m_docTypeDescriptions.swap(names);
        m_docTypes.swap(types);
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing document types.");
    return true;
}

int trelObjectManager::GetDocType(trelStringView fileName)
{
    const size_t dot = fileName.rfind(u'.');
    if (dot == trelStringView::npos)
        return 0;
    const trelString ext = trel_FoldCase(fileName.substr(dot + 1));
    trelSharedLock lock(m_docTypesLock);
    auto found = m_docTypes.find(ext);
    return found == m_docTypes.end() ? 0 : found->second;
}

trelString trelObjectManager::GetDocTypeName(trelStringView fileName)
{
    if (fileName.empty())
        return trelString();
    const size_t dot = fileName.rfind(u'.');
    const trelString ext = dot == trelStringView::npos ? trelString() : trel_FoldCase(fileName.substr(dot + 1));
    trelSharedLock lock(m_docTypesLock);
    auto found = m_docTypeDescriptions.find(ext);
    return found == m_docTypeDescriptions.end() ? trelString(u"Unknown") : found->second;
}

void trel_SetDocTypeServices(trelObjectManager* objectManager)
{
    trelRecordServices services;
    if (!objectManager) {
        trelFileData::SetDocTypeHook(nullptr);
        trel_SetRecordServices(services);
        return;
    }
    trelFileData::SetDocTypeHook([objectManager](trelStringView name) { return objectManager->GetDocType(name); });
    services.getDocType = [](trelStringView name) -> int32_t {
        trelObjectManager* om = trel_GetObjectManager();
        return om ? om->GetDocType(name) : 0;
    };
    // Reference views name each referenced vault document's project from
    // the document pool.
    services.getDocumentBasics = [](trelStringView document, trelDocumentBasics& basics) -> bool {
        trelObjectManager* om = trel_GetObjectManager();
        trelString latestRevision, owner;
        return om && om->dpGetBasic(document, basics.project, latestRevision, basics.number, basics.description, owner);
    };
    trel_SetRecordServices(services);
}
