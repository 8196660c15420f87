/*
 * Implements the linking, lookup and child ordering of memory-tree items. Link operations check
 * the item's own rules (self links, project and root placement, duplicates, and cycles found by an
 * upward search of parents). When the manager has a log they journal the change, and they change
 * only this item's side of the link. Adding or removing a child clears the sorted mark of the item
 * and its parents. SortChildren then reorders lazily on the next ordered read (GetChildren,
 * IndexOfChild, GetLastChild, PushChildren), under one process-wide mutex, so that readers holding
 * the tree's read lock can sort side by side.
 */
#include "tree/trelMemTreeItem.h"

#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "platform/trelCaseFold.h"
#include "platform/trelCollate.h"
#include "tree/trelMemTreeItemLog.h"
#include "tree/trelMemTreeManager.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace {

// Shared by every item: SortChildren rewrites a child list under it, and GetChildNameAt takes it
// to read a list not yet marked sorted.
std::mutex g_sortMutex;

// Ranks of the order of children (mode A: children of a project or the
// root; mode B: children of a document).
int RankA(int type)
{
    // Projects rank highest in both modes, so the comparator's project-versus-other branch always
    // puts projects last.
    switch (type) {
    case TREL_ITEM_DRAWING:
        return 0;
    case TREL_ITEM_ASSEMBLY:
        return 1;
    case TREL_ITEM_PART:
        return 2;
    case TREL_ITEM_PROJECT:
        return 4;
    default:
        return 3; // other, root, 7
    }
}

int RankB(int type)
{
    // The root and unknown types share rank 0 with drawings, and the sort then breaks the tie by
    // type number, so drawings (4) come before the root (6).
    switch (type) {
    case TREL_ITEM_DRAWING:
        return 0;
    case TREL_ITEM_OTHER:
        return 1;
    case TREL_ITEM_ASSEMBLY:
        return 2;
    case TREL_ITEM_PART:
        return 3;
    case TREL_ITEM_PROJECT:
        return 4;
    default:
        return 0; // root, 7
    }
}

trelMemTreeItemLog* Journal()
{
    trelMemTreeManager* manager = trelMemTreeManager::GetInstance();
    // Null when no manager is current or it has no log; the link operations then skip journaling.
    return manager ? manager->GetLog() : nullptr;
}

bool Remove(trelMemTreeItemList& list, const trelMemTreeItem* item)
{
    // Erases the first occurrence only; false when the pointer is absent.
    auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

} // namespace

trelMemTreeItem::trelMemTreeItem(trelStringView name, int type) : m_nType(type)
{
    // The change log is not yet set here, so the initial name is recorded nowhere.
    SetName(name);
}

trelMemTreeItem::~trelMemTreeItem() = default;

void trelMemTreeItem::SetName(trelStringView name)
{
    // Only the item's own name changes; a parent's child-name index follows only through
    // RenameChildInIndex.
    m_strName.assign(name);
    Changed();
}

trelString trelMemTreeItem::GetSortKey() const
{
    return trel_GetExtensionSortKey(m_strName);
}

trelMemTreeItem* trelMemTreeItem::Lookup(trelStringView name)
{
    trelMemTreeManager* manager = trelMemTreeManager::GetInstance();
    // Null when no manager is current; the link operations then return 0, because both Can checks
    // reject null.
    return manager ? manager->FindItem(name) : nullptr;
}

size_t trelMemTreeItem::WalkDepthLimit()
{
    trelMemTreeManager* manager = trelMemTreeManager::GetInstance();
    // With no current manager the limit is 0, so the header's walks visit their first items but
    // expand none.
    return manager ? manager->GetItemCount() : 0;
}

void trelMemTreeItem::LogWalkCut(const char16_t* walk)
{
    static std::atomic<bool> logged{false};
    // The flag is one for the whole process: only the first cut of any walk is logged, and later
    // cuts stay silent.
    if (!logged.exchange(true))
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMemTreeItem::%s() -- The walk went deeper than the tree has items; the tree holds a "
                        u"cycle. The walk stops there.",
                        trelString(walk));
}

bool trelMemTreeItem::IsAncestorOf(const trelMemTreeItem* ancestor, const trelMemTreeItem* item)
{
    // An item with no children cannot be anyone's ancestor, and an item with no parents has none,
    // so both cases answer without searching.
    if (ancestor->m_children.empty() || item->m_parents.empty())
        return false;
    std::vector<const trelMemTreeItem*> stack(item->m_parents.begin(), item->m_parents.end());
    // Depth-first search up the parent links; the seen set pushes each item once, so shared
    // parents or a damaged graph with a cycle still end.
    std::unordered_set<const trelMemTreeItem*> seen(stack.begin(), stack.end());
    while (!stack.empty()) {
        const trelMemTreeItem* p = stack.back();
        stack.pop_back();
        if (p == ancestor)
            return true;
        for (const trelMemTreeItem* up : p->m_parents)
            if (seen.insert(up).second)
                stack.push_back(up);
    }
    return false;
}

bool trelMemTreeItem::CanAddParent(const trelMemTreeItem* parent) const
{
    if (!parent || parent == this)
        return false;
    // Under the root only projects may sit, and a second project-or-root parent is refused, so a
    // document keeps at most one.
    if (parent->m_nType == TREL_ITEM_ROOT && m_nType != TREL_ITEM_PROJECT)
        return false;
    if (parent->IsProjectOrRoot())
        for (const trelMemTreeItem* p : m_parents)
            if (p->IsProjectOrRoot())
                return false;
    // Names are unique in a tree: the same name is the same item.
    for (const trelMemTreeItem* p : m_parents)
        if (p == parent)
            return false;
    // Refuses the link when this item is already above the would-be parent; e.g. with A a parent
    // of B, A.CanAddParent(B) is refused because B's parents lead to A.
    return !IsAncestorOf(this, parent);
}

bool trelMemTreeItem::CanAddChild(const trelMemTreeItem* child)
{
    if (!child || child == this)
        return false;
    // A project or the root may only be placed under a project or the root.
    if (child->IsProjectOrRoot() && !IsProjectOrRoot())
        return false;
    // The duplicate check goes by name through the index once it exists, by pointer in a scan
    // below 51 children; e.g. with 51 children and no index, the index is built from those 51
    // names here and AddChildItem then adds the new name.
    if (m_pChildIndex) {
        if (m_pChildIndex->Contains(child->m_strName))
            return false;
    } else if (m_children.size() < TREL_CHILD_INDEX_THRESHOLD) {
        // Names are unique in a tree: the same name is the same item.
        for (const trelMemTreeItem* c : m_children)
            if (c == child)
                return false;
    } else {
        SetChildNameIndex();
        if (m_pChildIndex->Contains(child->m_strName))
            return false;
    }
    // Refuses the link when the child is already above this item, which would close a cycle.
    return !IsAncestorOf(child, this);
}

void trelMemTreeItem::SetChildNameIndex()
{
    // Rebuilt from the current children; each name maps to 0, and only membership is used.
    m_pChildIndex = std::make_unique<trelStringSet>(false, 257);
    for (const trelMemTreeItem* c : m_children)
        m_pChildIndex->Add(c->m_strName, 0);
}

void trelMemTreeItem::RenameChildInIndex(trelStringView oldName, trelStringView newName)
{
    // Items without an index scan their list by name each time, so there is nothing to rename.
    if (!m_pChildIndex)
        return;
    m_pChildIndex->Remove(oldName);
    m_pChildIndex->Add(newName, 0);
}

int trelMemTreeItem::AddParentItem(trelMemTreeItem* parent)
{
    if (!CanAddParent(parent))
        return 0;
    // Journaled only after the rules admit the link, so a refused link leaves no journal entry.
    if (trelMemTreeItemLog* log = Journal())
        log->LogAddParent(parent->m_strName, m_strName);
    // Only this item's parent list changes; the parent's child list is the other side's call.
    m_parents.push_back(parent);
    return 1;
}

int trelMemTreeItem::AddChildItem(trelMemTreeItem* child)
{
    if (!CanAddChild(child))
        return 0;
    if (m_pChildIndex)
        m_pChildIndex->Add(child->m_strName, 0);
    if (trelMemTreeItemLog* log = Journal())
        log->LogAddChild(m_strName, child->m_strName);
    m_children.push_back(child);
    // A new child can change this item's order and, through HasPartOrAssemblyChild, where this
    // item stands among its parents' children.
    ClearSorted();
    return 1;
}

int trelMemTreeItem::RemoveChildItem(trelMemTreeItem* child)
{
    // A null child or one not in the list returns 0 with no journal entry.
    if (!child || !Remove(m_children, child))
        return 0;
    if (trelMemTreeItemLog* log = Journal())
        log->LogRemoveChild(m_strName, child->m_strName);
    ClearSorted();
    if (m_pChildIndex)
        m_pChildIndex->Remove(child->m_strName);
    return 1;
}

int trelMemTreeItem::RemoveParentItem(trelMemTreeItem* parent)
{
    if (!parent || !Remove(m_parents, parent))
        return 0;
    if (trelMemTreeItemLog* log = Journal())
        log->LogRemoveParent(parent->m_strName, m_strName);
    return 1;
}

int trelMemTreeItem::AddParent(trelStringView name)
{
    return AddParentItem(Lookup(name));
}

int trelMemTreeItem::AddChild(trelStringView name)
{
    return AddChildItem(Lookup(name));
}

int trelMemTreeItem::RemoveChild(trelStringView name)
{
    // Names match without case; the first matching child is unlinked through RemoveChildItem,
    // which journals it.
    for (trelMemTreeItem* c : m_children)
        if (trel_EqualsNoCase(c->m_strName, name))
            return RemoveChildItem(c);
    return 0;
}

int trelMemTreeItem::RemoveParent(trelStringView name)
{
    for (trelMemTreeItem* p : m_parents)
        if (trel_EqualsNoCase(p->m_strName, name))
            return RemoveParentItem(p);
    return 0;
}

void trelMemTreeItem::RemoveAllParents()
{
    // Neither journaled nor clearing any sorted mark.
    m_parents.clear();
}

void trelMemTreeItem::ClearSorted()
{
    // Parents are cleared too, since their mode A order ranks a child by whether it has a part or
    // assembly child.
    m_bSorted.store(false, std::memory_order_release);
    for (trelMemTreeItem* p : m_parents)
        p->m_bSorted.store(false, std::memory_order_release);
}

void trelMemTreeItem::SortChildren()
{
    // The acquire load lets a sorted list be read without the mutex; the second check under the
    // mutex catches a sort finished by another reader while this one waited.
    if (m_bSorted.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(g_sortMutex);
    if (m_bSorted.load(std::memory_order_relaxed))
        return;
    const bool modeA = IsProjectOrRoot();
    struct Key {
        trelMemTreeItem* item;
        int rank;
        bool hasModelChild;
        trelString sortKey; // other documents only
    };
    std::vector<Key> keys;
    keys.reserve(m_children.size());
    // Keys are computed once per child, so comparisons neither rescan a child's children nor
    // rederive its sort key.
    for (trelMemTreeItem* c : m_children)
        keys.push_back({c, modeA ? RankA(c->m_nType) : RankB(c->m_nType), modeA && c->HasPartOrAssemblyChild(),
                        c->m_nType == TREL_ITEM_OTHER ? c->GetSortKey() : trelString()});
    // Projects sort by name among themselves and after all else; in mode A, items with a part or
    // assembly child come first; e.g. drawing D, assembly A with a part child and project P sort
    // as A, D, P.
    std::sort(keys.begin(), keys.end(), [modeA](const Key& a, const Key& b) {
        const bool pa = a.item->m_nType == TREL_ITEM_PROJECT;
        const bool pb = b.item->m_nType == TREL_ITEM_PROJECT;
        if (pa && pb)
            return trel_CollateNoCase(a.item->m_strName, b.item->m_strName) < 0;
        if (pa != pb)
            return a.rank < b.rank;
        if (modeA && a.hasModelChild != b.hasModelChild)
            return a.hasModelChild;
        if (a.item->m_nType != b.item->m_nType)
            return a.rank != b.rank ? a.rank < b.rank : a.item->m_nType < b.item->m_nType;
        // Other documents compare by their sort key, the rest by name, both without case.
        if (a.item->m_nType == TREL_ITEM_OTHER)
            return trel_CollateNoCase(a.sortKey, b.sortKey) < 0;
        return trel_CollateNoCase(a.item->m_strName, b.item->m_strName) < 0;
    });
    for (size_t i = 0; i < keys.size(); ++i)
        m_children[i] = keys[i].item;
    // Stored only after the list is rewritten, so an acquire load that sees true sees the final
    // order.
    m_bSorted.store(true, std::memory_order_release);
}

int trelMemTreeItem::GetChildren(trelMemTreeItemList& list)
{
    SortChildren();
    // Appends without clearing the list; the count is this item's children only, not the list's
    // size.
    list.insert(list.end(), m_children.begin(), m_children.end());
    return static_cast<int>(m_children.size());
}

int trelMemTreeItem::GetParents(trelMemTreeItemList& list) const
{
    list.insert(list.end(), m_parents.begin(), m_parents.end());
    return static_cast<int>(m_parents.size());
}

bool trelMemTreeItem::HasChild(trelStringView name) const
{
    if (m_pChildIndex) {
        int value = 0;
        return m_pChildIndex->Lookup(name, value);
    }
    for (const trelMemTreeItem* c : m_children)
        if (trel_EqualsNoCase(c->m_strName, name))
            return true;
    return false;
}

bool trelMemTreeItem::HasParent(trelStringView name) const
{
    for (const trelMemTreeItem* p : m_parents)
        if (trel_EqualsNoCase(p->m_strName, name))
            return true;
    return false;
}

bool trelMemTreeItem::HasProjectParent() const
{
    for (const trelMemTreeItem* p : m_parents)
        if (p->IsProjectOrRoot())
            return true;
    return false;
}

bool trelMemTreeItem::HasPartOrAssemblyChild() const
{
    for (const trelMemTreeItem* c : m_children)
        if (c->IsPartOrAssembly())
            return true;
    return false;
}

bool trelMemTreeItem::GetChildNameAt(int64_t index, trelString& name) const
{
    // Read as it stands, without sorting it. Under the read lock another
    // reader may be sorting it: a list not yet sorted is read under the
    // sort's mutex (a sorted list stays as it is until the write lock).
    std::unique_lock<std::mutex> guard(g_sortMutex, std::defer_lock);
    if (!m_bSorted.load(std::memory_order_acquire))
        guard.lock();
    // A negative index is rejected before the unsigned cast, so it cannot wrap to a large
    // position.
    if (index < 0 || static_cast<uint64_t>(index) >= m_children.size()) {
        name.clear();
        return false;
    }
    name = m_children[static_cast<size_t>(index)]->m_strName;
    return true;
}

int trelMemTreeItem::IndexOfChild(trelStringView name)
{
    SortChildren();
    // Case-insensitive; the first match in sorted order.
    for (size_t i = 0; i < m_children.size(); ++i)
        if (trel_EqualsNoCase(m_children[i]->m_strName, name))
            return static_cast<int>(i);
    return -1;
}

trelMemTreeItem* trelMemTreeItem::GetLastChild()
{
    SortChildren();
    return m_children.empty() ? nullptr : m_children.back();
}

int trelMemTreeItem::PushChildren(trelMemTreeItemList& stack, bool includeProjects, trelStringSet* excluded)
{
    SortChildren();
    int pushed = 0;
    // Pushed last to first, so the first sorted child is popped first; e.g. sorted children A, B,
    // C leave the stack ending C, B, A.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        trelMemTreeItem* c = *it;
        if (c->IsProjectOrRoot()) {
            if (!includeProjects)
                continue;
            // The excluded set is consulted only for project or root children, and only when
            // non-empty.
            if (excluded && excluded->GetCount() > 0 && excluded->Contains(c->m_strName))
                continue;
        }
        stack.push_back(c);
        ++pushed;
    }
    return pushed;
}
