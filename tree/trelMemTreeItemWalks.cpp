// The search walks below a memory-tree item: pre-order with an explicit
// stack, each item's children in sorted order, the first child on top.
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeAccess.h"
#include "tree/trelMemTreeFunctionInterface.h"
#include "tree/trelMemTreeItem.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace {

using Frame = std::pair<trelMemTreeItem*, size_t>; // item, depth below the walk's start

// A walk's stack, taken from the thread's spare and given back after, so
// that a walk allocates no stack of its own: an allocation of some size
// would first have the allocator sort out every small block freed since
// (such as the rows of the last report).
struct WalkStack {
    // Only a stack of at most this many frames is kept as the spare, so one deep walk does not pin
    // a large buffer for the thread.
    static constexpr size_t kSpareFrames = 4096;
    static std::vector<Frame>& Spare()
    {
        thread_local std::vector<Frame> spare;
        return spare;
    }
    // The spare is taken, not shared: a walk started on the same thread while this one runs finds
    // an empty spare and grows its own stack.
    WalkStack() { stack.swap(Spare()); }
    ~WalkStack()
    {
        stack.clear();
        // Kept only if larger than whatever spare is already there, so the thread keeps the
        // largest stack up to the cap.
        if (stack.capacity() <= kSpareFrames && stack.capacity() > Spare().capacity())
            stack.swap(Spare());
    }
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;

    std::vector<Frame> stack;
};

using NameSet = std::unordered_set<trelString, trelNoCaseHash, trelNoCaseEqual>;

// Empty when no list is given or hidden projects are to be included; otherwise names match
// case-insensitively.
NameSet HiddenSet(const trelStringArray* hiddenProjects, bool includeHidden)
{
    NameSet set;
    if (hiddenProjects && !includeHidden)
        set.insert(hiddenProjects->begin(), hiddenProjects->end());
    return set;
}

bool Admitted(const trelMemTreeItemSet* only, const trelMemTreeItem* item)
{
    return !only || only->Contains(item);
}

// Pushes the item's sorted children (those in "only", when given), last
// first (PushChild for each), and opens their level; the number pushed.
int PushChildLevel(trelMemTreeItem* item, size_t depth, std::vector<Frame>& stack,
                   trelMemTreeFunctionInterface& visitor, const trelMemTreeItemSet* only)
{
    // Sorted once, the list stays as it is while the tree's read lock is held.
    item->SortChildren();
    const trelMemTreeItemList& children = item->Children();
    const size_t base = stack.size();
    trelMemTreeItem* one = nullptr;
    // Without child counts, every child is tested against the set; with no set at all, every child
    // is pushed.
    if (!only || !only->HasChildCounts()) {
        for (size_t i = children.size(); i-- > 0;)
            if (Admitted(only, children[i]))
                stack.emplace_back(children[i], depth + 1);
    } else if (const size_t inSet = only->ChildrenInSet(item, one); inSet == 1) {
        // The only child in the set: no order to find.
        stack.emplace_back(one, depth + 1);
    } else if (inSet == children.size()) {
        // Every child is in the set: all of them are pushed without a lookup.
        for (size_t i = children.size(); i-- > 0;)
            stack.emplace_back(children[i], depth + 1);
    } else if (inSet > 1) {
        // Found in sorted order up to the last one in the set, then turned
        // round so that the first is on top.
        for (size_t i = 0, found = 0; found < inSet && i < children.size(); ++i)
            if (only->Contains(children[i])) {
                stack.emplace_back(children[i], depth + 1);
                ++found;
            }
        // Example: sorted children [a, b, c, d] with b and d in the set push b then d; reversing
        // gives d, b, so b is popped first. The scan stops at d and never probes anything after
        // it.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    }
    const size_t pushed = stack.size() - base;
    if (pushed == 0)
        return 0;
    // The level's count goes to the visitor before the children are announced one by one.
    visitor.EnterLevel(static_cast<int>(pushed));
    for (size_t i = base; i < stack.size(); ++i)
        visitor.PushChild(stack[i].first);
    return static_cast<int>(pushed);
}

} // namespace

int trelMemTreeItem::WalkForFind(trelMemTreeFunctionInterface& visitor, trelStringView startAfter, trelStringView user,
                                 const trelMemTreeItemSet* only)
{
    trelObjectManager* om = trel_GetObjectManager();
    // Access hiding applies only when a user name is given.
    const bool hide = !user.empty() && trel_HideNoAccessFiles(om);
    const size_t limit = WalkDepthLimit();
    WalkStack frames;
    std::vector<Frame>& stack = frames.stack;
    SortChildren();
    const trelMemTreeItemList& children = Children();
    for (size_t i = children.size(); i-- > 0;) {
        // The scan runs from the last sorted child down, so stopping at startAfter pushes only the
        // children after it. Example: [a, b, c] with startAfter "b" pushes c only.
        if (!startAfter.empty() && trel_EqualsNoCase(children[i]->GetName(), startAfter))
            break;
        if (Admitted(only, children[i]))
            stack.emplace_back(children[i], 1);
    }
    // The top level is opened even when nothing was pushed.
    visitor.EnterLevel(static_cast<int>(stack.size()));
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        const bool hidden = hide && item->IsProject() && trel_NoProjectAccess(om, item->GetName(), user);
        const int result = visitor.Visit(item, hidden, false, false, nullptr);
        // Either result ends the walk; this method still returns 1.
        if (result == TREL_VISIT_FOUND || result == TREL_VISIT_STOPPED)
            break;
        if (result == TREL_VISIT_NO_DESCEND)
            continue;
        // A hidden project is visited but never descended. Reaching the depth limit is logged, and
        // hiding is not.
        if (hidden || depth >= limit) {
            if (!hidden)
                LogWalkCut(u"WalkForFind");
            // An item that is visited but opens no level reports EnterLevel(0) so the visitor can
            // close finished levels; the NO_DESCEND path above skips this call.
            visitor.EnterLevel(0);
            continue;
        }
        if (PushChildLevel(item, depth, stack, visitor, only) == 0)
            visitor.EnterLevel(0);
    }
    return 1;
}

int trelMemTreeItem::WalkForAdvFind(trelMemTreeFunctionInterface& visitor, trelStringView startName,
                                    const trelStringArray* hiddenProjects, trelStringView user, bool includeHidden,
                                    bool allRevisions, bool allowDuplicates, const trelMemTreeItemSet* only,
                                    bool expandOnce)
{
    trelObjectManager* om = trel_GetObjectManager();
    const bool hideNoAccess = trel_HideNoAccessFiles(om);
    const NameSet hiddenNames = HiddenSet(hiddenProjects, includeHidden);
    const size_t limit = WalkDepthLimit();
    std::optional<trelMemTreeItemSet> expanded; // with expandOnce: the items whose children were walked
    if (expandOnce)
        expanded.emplace();
    WalkStack frames;
    std::vector<Frame>& stack = frames.stack;
    // With both a start name and a user, the walk starts at this item itself, at depth 0, instead
    // of at its children.
    if (!startName.empty() && !user.empty()) {
        stack.emplace_back(this, 0);
    } else {
        SortChildren();
        const trelMemTreeItemList& children = Children();
        for (size_t i = children.size(); i-- > 0;) {
            if (!startName.empty() && trel_EqualsNoCase(children[i]->GetName(), startName))
                break;
            if (Admitted(only, children[i]))
                stack.emplace_back(children[i], 1);
        }
    }
    visitor.EnterLevel(static_cast<int>(stack.size()));
    int result = TREL_VISIT_CONTINUE;
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        bool hidden = false;
        // Projects are hidden by access or by the caller's name list; other items below a project
        // are hidden by document access. Unlike WalkForFind, no user is needed for this.
        if (item->IsProject())
            hidden = (hideNoAccess && trel_NoProjectAccess(om, item->GetName(), user)) ||
                     hiddenNames.count(item->GetName()) != 0;
        else if (hideNoAccess && !item->IsProjectOrRoot())
            hidden = trel_NoDocumentAccess(om, item, user);
        result = visitor.Visit(item, hidden, allRevisions, allowDuplicates, nullptr);
        if (result == TREL_VISIT_FOUND || result == TREL_VISIT_STOPPED)
            break;
        if (result == TREL_VISIT_NO_DESCEND)
            continue;
        if (hidden || depth >= limit) {
            if (!hidden)
                LogWalkCut(u"WalkForAdvFind");
            visitor.EnterLevel(0);
            continue;
        }
        // Reached again: its children were walked from the first path.
        if (expanded && !expanded->Insert(item)) {
            visitor.EnterLevel(0);
            continue;
        }
        if (PushChildLevel(item, depth, stack, visitor, only) == 0)
            visitor.EnterLevel(0);
    }
    // The last visit's result, so callers can tell a FOUND or STOPPED end from a full walk.
    return result;
}

int trelMemTreeItem::ListForAdvFindNext(trelMemTreeFunctionInterface& visitor, trelStringView scopeName,
                                        const trelStringArray* hiddenProjects, trelStringView user, bool includeHidden,
                                        trelStringView startPath, int& startIndex, trelStringView prefix,
                                        trelMemTreeItemList& items, trelStringArray& paths,
                                        const trelMemTreeItemSet* only)
{
    trelObjectManager* om = trel_GetObjectManager();
    const bool hideNoAccess = trel_HideNoAccessFiles(om);
    const NameSet hiddenNames = HiddenSet(hiddenProjects, includeHidden);
    const size_t limit = WalkDepthLimit();
    WalkStack frames;
    std::vector<Frame>& stack = frames.stack;
    if (!scopeName.empty()) {
        stack.emplace_back(this, 0);
    } else {
        SortChildren();
        const trelMemTreeItemList& children = Children();
        for (size_t i = children.size(); i-- > 0;)
            if (Admitted(only, children[i]))
                stack.emplace_back(children[i], 1);
    }
    visitor.EnterLevel(static_cast<int>(stack.size()));
    trelString path;
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        const bool hidden = item->IsProject() && ((hideNoAccess && trel_NoProjectAccess(om, item->GetName(), user)) ||
                                                  hiddenNames.count(item->GetName()) != 0);
        path.clear();
        // Hidden is always passed as true here; the visitor writes into path the part to list for
        // this item, or leaves it empty.
        const int result = visitor.Visit(item, true, false, false, &path);
        if (result == TREL_VISIT_STOPPED)
            return TREL_VISIT_STOPPED;
        if (result == TREL_VISIT_FOUND)
            break;
        if (result == TREL_VISIT_NO_DESCEND)
            continue;
        // A hidden project is neither listed nor descended.
        if (hidden) {
            visitor.EnterLevel(0);
            continue;
        }
        if (!path.empty()) {
            trelString full;
            full.reserve(prefix.size() + path.size());
            full += prefix;
            full += path;
            // Only the first match sets startIndex, and only while it is still negative; the index
            // is the item's position before the push. Example: with 3 items listed, a match gives
            // 3.
            if (startIndex < 0 && trel_EqualsNoCase(full, startPath))
                startIndex = static_cast<int>(items.size());
            items.push_back(item);
            paths.push_back(std::move(full));
        }
        // Checked after listing, so an item at the depth limit is still listed, but its children
        // are not.
        if (depth >= limit) {
            LogWalkCut(u"ListForAdvFindNext");
            visitor.EnterLevel(0);
            continue;
        }
        if (PushChildLevel(item, depth, stack, visitor, only) == 0)
            visitor.EnterLevel(0);
    }
    return TREL_VISIT_CONTINUE;
}
