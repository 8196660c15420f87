#pragma once
// One project or document of the memory tree (or its virtual root). Items
// link to each other by pointer in both directions: X is among Y's children
// exactly when Y is among X's parents. A document may have several parents
// (the assemblies and drawings that use it, what it is attached to, its
// project); it has at most one parent that is a project or the root.
//
// The item owns its two lists and its child-name index, not the items they
// point at: every item is owned by the name map of one manager. Operations
// that name another item look it up in the current manager
// (trelMemTreeManager::GetInstance).
//
// Links never form a cycle: a link whose child is the parent itself or one
// of its ancestors is refused. Walks carry their depth and do not descend
// past the number of items of the tree, so even a damaged graph ends.
//
// Thread-safety: none of its own. Changes run under the manager's lock held
// for writing, reads under it held for reading.
#include "foundation/trelFlagLock.h"
#include "foundation/trelStringSet.h"
#include "platform/trelString.h"
#include "tree/trelMemTreeItemSet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Item types.
enum trelMemTreeItemType : int {
    TREL_ITEM_PROJECT = 1,
    TREL_ITEM_ASSEMBLY = 2,
    TREL_ITEM_PART = 3,
    TREL_ITEM_DRAWING = 4,
    TREL_ITEM_OTHER = 5,
    TREL_ITEM_ROOT = 6,
    TREL_ITEM_FROM_NAME = 7, // AddItem only: take the type from the name
};

// The name of the virtual root above the top-level projects.
inline constexpr char16_t TREL_TREE_TOPLEVEL[] = u"TREL_TREE_TOPLEVEL";

// An item has a child-name index once it gains a child while it already has
// this many children.
inline constexpr size_t TREL_CHILD_INDEX_THRESHOLD = 51;

class trelMemTreeFunctionInterface;
class trelMemTreeItem;
struct trelSearchRowMemo;
using trelMemTreeItemList = std::vector<trelMemTreeItem*>;

// The changes of the items of one manager's name map since its search
// index was last made: their count, and while no item was added or removed
// (and not too many changed), the items whose searched fields changed, so
// that the index can be brought up to date item by item. Changed under the
// manager's lock held for writing (as the items are), read and reset under
// the lock held for reading and the index's own mutex.
struct trelMemTreeChanges {
    static constexpr size_t kMaxItems = 4096;
    std::atomic<uint64_t> count{0};
    trelMemTreeItemList items;
    bool structural = false;

    void FieldChanged(trelMemTreeItem* item)
    {
        if (!structural) {
            if (items.size() < kMaxItems)
                items.push_back(item);
            else
                StructureChanged();
        }
        count.fetch_add(1, std::memory_order_relaxed);
    }
    void StructureChanged()
    {
        structural = true;
        items.clear();
        count.fetch_add(1, std::memory_order_relaxed);
    }
};

class trelMemTreeItem {
public:
    trelMemTreeItem(trelStringView name, int type);
    virtual ~trelMemTreeItem();
    trelMemTreeItem(const trelMemTreeItem&) = delete;
    trelMemTreeItem& operator=(const trelMemTreeItem&) = delete;

    int GetType() const { return m_nType; }
    bool IsProject() const { return m_nType == TREL_ITEM_PROJECT; }
    bool IsProjectOrRoot() const { return m_nType == TREL_ITEM_PROJECT || m_nType == TREL_ITEM_ROOT; }
    bool IsPartOrAssembly() const { return m_nType == TREL_ITEM_ASSEMBLY || m_nType == TREL_ITEM_PART; }
    bool IsDrawingOrOther() const { return m_nType == TREL_ITEM_DRAWING || m_nType == TREL_ITEM_OTHER; }

    const trelString& GetName() const { return m_strName; }
    void SetName(trelStringView name);
    // The key that orders other documents: extension, then base name
    // (derived from the name when asked, so it always follows the name).
    trelString GetSortKey() const;
    const trelString& GetOwner() const { return m_strOwner; }
    void SetOwner(trelStringView v)
    {
        m_strOwner.assign(v);
        Changed();
    }
    const trelString& GetDescription() const { return m_strDescription; }
    void SetDescription(trelStringView v)
    {
        m_strDescription.assign(v);
        Changed();
    }
    const trelString& GetNumber() const { return m_strNumber; }
    void SetNumber(trelStringView v)
    {
        m_strNumber.assign(v);
        Changed();
    }
    const trelString& GetProject() const { return m_strProject; }
    void SetProject(trelStringView v) { m_strProject.assign(v); }
    const trelString& GetRevision() const { return m_strRevision; }
    void SetRevision(trelStringView v)
    {
        m_strRevision.assign(v);
        Changed();
    }
    const trelString& GetStatus() const { return m_strStatus; }
    void SetStatus(trelStringView v)
    {
        m_strStatus.assign(v);
        Changed();
    }
    // Changes of the item's name and searched fields (name, owner,
    // description, number, revision, status) are told to the manager whose
    // name map holds it; a free-standing item tells nobody.
    void SetChangeLog(trelMemTreeChanges* changes) { m_pChanges = changes; }
    // The item's position in its manager's search index: set as the index
    // is made (under the tree's read lock and the index's mutex), read by
    // searches under the tree's read lock; relaxed atomics, so that a read
    // never races a write.
    size_t GetSearchSlot() const { return m_nSearchSlot.load(std::memory_order_relaxed); }
    void SetSearchSlot(size_t slot) { m_nSearchSlot.store(slot, std::memory_order_relaxed); }
    // What the search reports last showed of the document (see
    // trel_GetSearchRowPart); read and replaced by searches side by side
    // under the tree's read lock, so the pointer is held under a lock of
    // its own (taken for a copy of the pointer only).
    std::shared_ptr<const trelSearchRowMemo> GetSearchRowMemo() const
    {
        trelFlagLockHold guard(m_memoLock);
        return m_searchRowMemo;
    }
    void SetSearchRowMemo(std::shared_ptr<const trelSearchRowMemo> memo) const
    {
        {
            trelFlagLockHold guard(m_memoLock);
            m_searchRowMemo.swap(memo);
        }
        // The memo replaced, if this was its last holder, goes here, after
        // the lock.
    }
    int GetQuantity() const { return m_nQuantity; }
    void SetQuantity(int v) { m_nQuantity = v; }
    int GetLibraryValue() const { return m_nLibraryValue; }
    void SetLibraryValue(int v) { m_nLibraryValue = v; }

    // One side of a link, by name in the current manager: 1 when linked,
    // else 0 (the rules of the item's linking; nothing changes on refusal).
    // Successful links are journaled when a journal is attached.
    int AddParent(trelStringView name);
    int AddChild(trelStringView name);
    // 1 when a link was removed, else 0; journaled.
    int RemoveParent(trelStringView name);
    int RemoveChild(trelStringView name);
    // Drops every parent link of this item only (not journaled); the parents
    // keep it in their children lists, so callers remove those first.
    void RemoveAllParents();

    // The same sides by pointer.
    int AddParentItem(trelMemTreeItem* parent);
    int AddChildItem(trelMemTreeItem* child);
    int RemoveParentItem(trelMemTreeItem* parent);
    int RemoveChildItem(trelMemTreeItem* child);
    // Whether each side's rules admit the link (duplicates, project rules,
    // cycles); the manager checks both before it makes a link.
    bool CanAddParent(const trelMemTreeItem* parent) const;
    bool CanAddChild(const trelMemTreeItem* child);

    // Sorts the children unless they are in order (projects and the root in
    // mode A, documents in mode B). Safe under the read lock: concurrent
    // readers sort one at a time and never see a list being sorted.
    void SortChildren();
    // Clears the sorted flag of this item and of each of its parents.
    void ClearSorted();
    bool IsSorted() const { return m_bSorted.load(std::memory_order_acquire); }

    // Sorts, appends all children to the list; the count.
    int GetChildren(trelMemTreeItemList& list);
    // Appends the parents in stored order; the count.
    int GetParents(trelMemTreeItemList& list) const;
    // The lists as they stand (children possibly unsorted).
    const trelMemTreeItemList& Children() const { return m_children; }
    const trelMemTreeItemList& Parents() const { return m_parents; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    int GetParentCount() const { return static_cast<int>(m_parents.size()); }
    bool HasChildIndex() const { return m_pChildIndex != nullptr; }
    // A child was renamed: its name in the child-name index follows.
    void RenameChildInIndex(trelStringView oldName, trelStringView newName);

    bool HasChild(trelStringView name) const;
    bool HasParent(trelStringView name) const;
    bool HasProjectParent() const;
    bool HasPartOrAssemblyChild() const;
    // The name at that position of the list as it stands; false and empty
    // outside the list.
    bool GetChildNameAt(int64_t index, trelString& name) const;
    // Position in the sorted children, or -1.
    int IndexOfChild(trelStringView name);
    // Last of the sorted children; null when none.
    trelMemTreeItem* GetLastChild();

    // Walks with an explicit stack, without a visited set (an item reached
    // along several paths is visited once per path). TraverseParents starts
    // with the item (includeSelf) or its parents; when the callback answers
    // non-zero for an item, its parents are pushed. TraverseChildren does the
    // same downward, sorting each item's children and pushing them first to
    // last. Neither descends past the tree's item count.
    template <typename F>
    void TraverseParents(F&& callback, bool includeSelf);
    template <typename F>
    void TraverseChildren(F&& callback, bool includeSelf);

    // Sorts the children and pushes them last to first, so that the first is
    // on top. A project or root child is skipped unless includeProjects is
    // set, and then also when the excluded set (may be null) holds its name.
    // The number pushed.
    int PushChildren(trelMemTreeItemList& stack, bool includeProjects, trelStringSet* excluded);

    // Client-tree helpers (their rules are the client tree builder's).
    // Whether a project below (through projects only) has an access for the
    // user that is neither 3 nor 0.
    bool HasAccessibleSubProject(trelStringView user);
    // Whether a document below matches the filter on its tree custom
    // property at the index.
    bool AnyDescendantMatches(int filterIndex, trelStringView filterValue);

    // Search walks (explicit stacks, children in sorted order; the item
    // itself is not visited unless said). With a set "only", a walk enters
    // only the children in it (the start item and the search's visit of
    // the item itself are not filtered): a search passes the items that
    // may meet its criteria together with all their ancestors, so that it
    // reaches every path to them, in the same order, and nothing else. Projects are hidden from the user
    // when the setting HIDE_NO_ACCESS_FILES is on and the user's access to
    // them is 3 or 0; a hidden item is visited as skipped and not walked
    // below.
    //
    // Find: pre-order below the item, starting after the child named
    // startAfter (all children when empty or no such child); projects are
    // hidden only for a non-empty user. 1.
    int WalkForFind(trelMemTreeFunctionInterface& visitor, trelStringView startAfter, trelStringView user,
                    const trelMemTreeItemSet* only = nullptr);
    // Advanced-find report: with a start name and a user, the item itself
    // and its subtree; otherwise the children after the one named
    // startName. Also hidden: projects named in the hidden list (unless
    // includeHidden), documents whose latest revision the user cannot see.
    // The last visit result (901 when stopped). With expandOnce, an item
    // reached again along another path is visited but its children are
    // not walked again: for a visitor whose rows below an item do not
    // depend on the path it was reached by, they were all made the first
    // time.
    int WalkForAdvFind(trelMemTreeFunctionInterface& visitor, trelStringView startName,
                       const trelStringArray* hiddenProjects, trelStringView user, bool includeHidden,
                       bool allRevisions, bool allowDuplicates, const trelMemTreeItemSet* only = nullptr,
                       bool expandOnce = false);
    // Advanced find next: lists the scope (the item itself for a non-empty
    // scope name, else its children) in pre-order, every item visited as
    // skipped with an output path; appends each listed item and prefix +
    // its path; startIndex becomes the position of the first path equal to
    // startPath. Hidden projects are neither listed nor walked. 901 when
    // the visitor stops the walk, else 1.
    int ListForAdvFindNext(trelMemTreeFunctionInterface& visitor, trelStringView scopeName,
                           const trelStringArray* hiddenProjects, trelStringView user, bool includeHidden,
                           trelStringView startPath, int& startIndex, trelStringView prefix, trelMemTreeItemList& items,
                           trelStringArray& paths, const trelMemTreeItemSet* only = nullptr);

    // The depth past which walks stop: the current tree's item count. Logs
    // once per call site the first time a walk is cut.
    static size_t WalkDepthLimit();
    static void LogWalkCut(const char16_t* walk);

private:
    void Changed()
    {
        if (m_pChanges)
            m_pChanges->FieldChanged(this);
    }
    void SetChildNameIndex();
    static trelMemTreeItem* Lookup(trelStringView name);
    static bool IsAncestorOf(const trelMemTreeItem* ancestor, const trelMemTreeItem* item);

    // What a walk reads of every item it passes (type, sort mark, parents,
    // children, search slot, name) comes first, in the object's first two
    // cache lines.
    int m_nType;
    // Set by the sort; readers under the read lock may sort at the same time,
    // so the sort itself runs under one process-wide mutex.
    std::atomic<bool> m_bSorted{false};
    trelMemTreeItemList m_parents;
    trelMemTreeItemList m_children;
    std::unique_ptr<trelStringSet> m_pChildIndex;
    std::atomic<size_t> m_nSearchSlot{static_cast<size_t>(-1)}; // none until an index takes the item
    trelString m_strName;
    trelString m_strOwner;
    trelString m_strDescription;
    trelString m_strNumber;
    trelString m_strProject;
    trelString m_strRevision;
    trelString m_strStatus;
    int m_nQuantity = 1;
    int m_nLibraryValue = 0;
    trelMemTreeChanges* m_pChanges = nullptr;
    mutable std::atomic_flag m_memoLock;
    mutable std::shared_ptr<const trelSearchRowMemo> m_searchRowMemo; // under m_memoLock
};

template <typename F>
void trelMemTreeItem::TraverseParents(F&& callback, bool includeSelf)
{
    const size_t limit = WalkDepthLimit();
    std::vector<std::pair<trelMemTreeItem*, size_t>> stack;
    if (includeSelf)
        stack.emplace_back(this, 0);
    else
        for (trelMemTreeItem* p : m_parents)
            stack.emplace_back(p, 1);
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        if (!callback(item))
            continue;
        if (depth >= limit) {
            LogWalkCut(u"TraverseParents");
            continue;
        }
        for (trelMemTreeItem* p : item->m_parents)
            stack.emplace_back(p, depth + 1);
    }
}

template <typename F>
void trelMemTreeItem::TraverseChildren(F&& callback, bool includeSelf)
{
    const size_t limit = WalkDepthLimit();
    std::vector<std::pair<trelMemTreeItem*, size_t>> stack;
    if (includeSelf) {
        stack.emplace_back(this, 0);
    } else {
        SortChildren();
        for (trelMemTreeItem* c : m_children)
            stack.emplace_back(c, 1);
    }
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        if (!callback(item))
            continue;
        if (depth >= limit) {
            LogWalkCut(u"TraverseChildren");
            continue;
        }
        item->SortChildren();
        for (trelMemTreeItem* c : item->m_children)
            stack.emplace_back(c, depth + 1);
    }
}
