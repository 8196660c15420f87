// The memory tree manager: instances, items, the extension map, links and
// the dirty set.
#include "tree/trelMemTreeManager.h"

#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItemLog.h"
#include "tree/trelTree.h"

#include <algorithm>
#include <atomic>

namespace {

// Guards only the first creation of the process-wide manager, which is published through the
// atomic. The thread-local pointer, when set, overrides it for one thread.
std::mutex g_instanceMutex;
std::atomic<trelMemTreeManager*> g_pProcessManager{nullptr};
thread_local trelMemTreeManager* t_pCurrent = nullptr;

// Guards the installed rebuild hook.
trelPlainMutex g_hooksMutex;
trelProjectTreeRebuild g_rebuild TREL_GUARDED_BY(g_hooksMutex);

} // namespace

void trel_SetProjectTreeRebuild(trelProjectTreeRebuild rebuild)
{
    trelPlainLock guard(g_hooksMutex);
    g_rebuild = std::move(rebuild);
}

// The hook is copied under the lock and called after it is released, so the lock is not held while
// a rebuild runs. With no hook installed, the single-project rebuild of `trelTree` runs.
int trel_RebuildProjectTree(trelStringView project)
{
    trelProjectTreeRebuild rebuild;
    {
        trelPlainLock guard(g_hooksMutex);
        rebuild = g_rebuild;
    }
    if (rebuild)
        return rebuild(project);
    trelTree tree;
    return tree.RebuildProject(project);
}

trelMemTreeManager::trelMemTreeManager()
{
    Reset();
}

trelMemTreeManager::~trelMemTreeManager() = default;

// A double-checked start. The acquire load sees a manager only after its construction was
// published. Under the mutex the pointer is read again, so two threads arriving together make one
// manager. The release store publishes it.
trelMemTreeManager* trelMemTreeManager::GetInstance()
{
    if (t_pCurrent)
        return t_pCurrent;
    trelMemTreeManager* manager = g_pProcessManager.load(std::memory_order_acquire);
    if (manager)
        return manager;
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    manager = g_pProcessManager.load(std::memory_order_relaxed);
    if (!manager) {
        // Lives until the process ends.
        manager = new trelMemTreeManager();
        g_pProcessManager.store(manager, std::memory_order_release);
    }
    return manager;
}

// Returns the thread's override, or the process-wide manager (made if absent) when there is none.
// Passing the process-wide manager stores null, so later calls fall through to it. For example,
// `SetInstance(&scratch)` returns the process manager, and passing that back clears the override.
trelMemTreeManager* trelMemTreeManager::SetInstance(trelMemTreeManager* manager)
{
    trelMemTreeManager* previous = t_pCurrent;
    trelMemTreeManager* process = g_pProcessManager.load(std::memory_order_acquire);
    if (!previous)
        previous = process ? process : GetInstance();
    t_pCurrent = (manager == g_pProcessManager.load(std::memory_order_acquire)) ? nullptr : manager;
    return previous;
}

trelMemTreeItem* trelMemTreeManager::FindItem(trelStringView name) const
{
    auto found = m_items.find(MakeKey(name));
    return found == m_items.end() ? nullptr : found->second.get();
}

// The map key views the name the item holds, not the argument, so the key stays valid as long as
// the map entry. A name that folds to an existing one returns null with nothing changed. A missing
// parent, or a refused link, leaves the item unlinked without an error.
trelMemTreeItem* trelMemTreeManager::AddItem(trelStringView name, int type, trelStringView parentOrProject)
{
    if (name.empty())
        return nullptr;
    if (m_items.find(MakeKey(name)) != m_items.end())
        return nullptr;
    if (type == TREL_ITEM_FROM_NAME)
        type = GetTypeFromName(name);
    auto made = std::make_unique<trelMemTreeItem>(name, type);
    trelMemTreeItem* item = made.get();
    m_items.emplace(MakeKey(item->GetName()), std::move(made));
    item->SetChangeLog(&m_changes);
    m_changes.StructureChanged();
    item->SetProject(type == TREL_ITEM_PROJECT ? name : parentOrProject);
    // The log comes from the thread's current manager, which may be another manager than this one.
    if (trelMemTreeItemLog* log = GetInstance()->GetLog())
        log->LogAddItem(name);
    trelStringView parentName = parentOrProject;
    if (type == TREL_ITEM_PROJECT && parentName.empty())
        parentName = TREL_TREE_TOPLEVEL;
    if (!parentName.empty())
        if (trelMemTreeItem* parent = FindItem(parentName))
            Link(parent, item);
    return item;
}

// The links are copied before any removal so the loops run over fixed lists. While they run, this
// manager is made current and its log is detached; both are restored before the item is erased.
int trelMemTreeManager::DeleteItem(trelStringView name)
{
    auto found = m_items.find(MakeKey(name));
    if (found == m_items.end())
        return 1;
    trelMemTreeItem* item = found->second.get();
    // Whatever links are left go on both sides, without journal entries:
    // the item they would name no longer exists.
    trelMemTreeItemList parents(item->Parents());
    trelMemTreeItemList children(item->Children());
    trelMemTreeItemLog* log = m_pLog;
    m_pLog = nullptr;
    trelMemTreeManager* previous = SetInstance(this);
    for (trelMemTreeItem* p : parents)
        p->RemoveChildItem(item);
    for (trelMemTreeItem* c : children)
        c->RemoveParentItem(item);
    SetInstance(previous);
    m_pLog = log;
    m_items.erase(found);
    m_changes.StructureChanged();
    return 1;
}

void trelMemTreeManager::Reset()
{
    // Items go first, then the dirty set under its own mutex. The root is then added again, keyed
    // from its own name.
    m_items.clear();
    {
        trelPlainLock guard(m_dirtyMutex);
        m_dirtyProjects.RemoveAll();
    }
    auto root = std::make_unique<trelMemTreeItem>(TREL_TREE_TOPLEVEL, TREL_ITEM_ROOT);
    root->SetProject(trelStringView());
    root->SetChangeLog(&m_changes);
    const ItemKey key = MakeKey(root->GetName());
    m_items.emplace(key, std::move(root));
    m_changes.StructureChanged();
}

int trelMemTreeManager::GetTypeFromName(trelStringView name) const
{
    // Only the text after the last dot counts. "a.prt.bak" looks up "bak" and gets 5; "trailing."
    // ends at the dot and gets 5 without a lookup. Lookups ignore case, so "MBFPRT" gives 3.
    const size_t dot = name.rfind(u'.');
    if (dot == trelStringView::npos || dot + 1 == name.size())
        return TREL_ITEM_OTHER;
    auto found = m_extensions.find(name.substr(dot + 1));
    return found == m_extensions.end() ? TREL_ITEM_OTHER : found->second;
}

void trelMemTreeManager::InitExtensionTypeMap()
{
    m_extensions.clear();
    m_extensions[u"mbfdrw"] = TREL_ITEM_DRAWING;
    m_extensions[u"mbfprt"] = TREL_ITEM_PART;
    m_extensions[u"mbfasm"] = TREL_ITEM_ASSEMBLY;
    // The settings are read once here; a later change of setting needs another call.
    trelGlobalSettings settings;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetGlobalSettings(settings);
    if (settings.RecognizeShortExtensionsAsZQ) {
        m_extensions[u"drw"] = TREL_ITEM_DRAWING;
        m_extensions[u"prt"] = TREL_ITEM_PART;
        m_extensions[u"asm"] = TREL_ITEM_ASSEMBLY;
    }
}

int trelMemTreeManager::Link(trelMemTreeItem* parent, trelMemTreeItem* child)
{
    // Both sides are checked before either is changed, so a refusal leaves both lists as they
    // were.
    if (!parent || !child || !parent->CanAddChild(child) || !child->CanAddParent(parent))
        return 0;
    parent->AddChildItem(child);
    child->AddParentItem(parent);
    return 1;
}

void trelMemTreeManager::Unlink(trelMemTreeItem* parent, trelMemTreeItem* child)
{
    // Either side's removal runs whether or not the link existed.
    if (!parent || !child)
        return;
    parent->RemoveChildItem(child);
    child->RemoveParentItem(parent);
}

void trelMemTreeManager::UnlinkFromParents(trelMemTreeItem* item)
{
    // The parents are copied first because `RemoveParentItem` changes the item's own parent list.
    trelMemTreeItemList parents(item->Parents());
    for (trelMemTreeItem* p : parents)
        p->RemoveChildItem(item);
    // Each parent link goes through RemoveParentItem so that the journal
    // can restore it.
    for (trelMemTreeItem* p : parents)
        item->RemoveParentItem(p);
}

void trelMemTreeManager::MarkProjectDirty(trelStringView project)
{
    // Empty names are ignored, so the items with no project (such as the root) never enter the
    // set.
    if (project.empty())
        return;
    trelPlainLock guard(m_dirtyMutex);
    m_dirtyProjects.Add(project, 1);
}

void trelMemTreeManager::ClearProjectDirty(trelStringView project)
{
    trelPlainLock guard(m_dirtyMutex);
    m_dirtyProjects.Remove(project);
}

bool trelMemTreeManager::IsProjectDirty(trelStringView project)
{
    trelPlainLock guard(m_dirtyMutex);
    return m_dirtyProjects.Contains(project);
}

int trelMemTreeManager::GetDirtyProjects(trelStringArray& projects)
{
    // The array is cleared before the lock is taken; the set gives the names sorted.
    projects.clear();
    trelPlainLock guard(m_dirtyMutex);
    m_dirtyProjects.GetSortedStrings(projects);
    return static_cast<int>(projects.size());
}
