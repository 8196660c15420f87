// Find next and the find report over the memory tree.
#include "foundation/trelErrorCodes.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelRequestFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateFindReport.h"
#include "search/trelFindMatch.h"
#include "search/trelMemTreeSearchIndex.h"
#include "search/trelSearchPath.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeAccess.h"
#include "tree/trelMemTreeManager.h"

namespace {

// A project the user may not see in a search where the vault hides what the
// user has no access to.
bool HiddenProject(trelObjectManager* om, bool hideNoAccess, trelMemTreeItem* item, trelStringView user)
{
    // Hides only when the vault hides no-access files, an object manager exists and the item is a
    // project the user cannot reach; documents are never hidden here.
    return hideNoAccess && om && item->IsProject() && trel_NoProjectAccess(om, item->GetName(), user);
}

} // namespace

// Searches item's subtree backward: children from last to first, each child's subtree before the
// child, the item itself last. Hidden projects are skipped with everything below them. On a match
// it returns true, and the visitor's path runs from item down to the match. Otherwise every pushed
// name has been popped again. A null or hidden item gives false.
bool trelMemTreeManager::FindPreviousInSubtree(trelFindMatch& visitor, trelMemTreeItem* item, trelStringView user)
{
    if (!item)
        return false;
    trelObjectManager* om = trel_GetObjectManager();
    const bool hide = trel_HideNoAccessFiles(om);
    if (HiddenProject(om, hide, item, user))
        return false;
    // The recursion of the reverse pre-order, with its frames on the heap:
    // each frame's children are taken from the last to the first, and the
    // item itself is tested once they are all done.
    struct Frame {
        trelMemTreeItem* item;
        trelMemTreeItemList children;
        size_t next; // children still to take: [0, next)
    };
    std::vector<Frame> frames;
    auto enter = [&frames, &visitor](trelMemTreeItem* at) {
        visitor.PushPath(at->GetName());
        Frame frame{at, {}, 0};
        at->GetChildren(frame.children);
        // Starting at the count makes the last child the first one taken: with three children the
        // indexes go 2, 1, 0.
        frame.next = frame.children.size();
        frames.push_back(std::move(frame));
    };
    enter(item);
    while (!frames.empty()) {
        // top is not used after enter, because enter's push_back may move the frames; each pass
        // takes back() again.
        Frame& top = frames.back();
        if (top.next > 0) {
            trelMemTreeItem* child = top.children[--top.next];
            // A hidden project is never entered, so nothing below it is tested.
            if (!HiddenProject(om, hide, child, user))
                enter(child);
            continue;
        }
        trelMemTreeItem* done = top.item;
        // The name is popped before the test, so Matches sees the parent's path. On a match it is
        // pushed back, so the path ends at the match. Frames still open keep their names in the
        // path.
        visitor.PopPath();
        if (visitor.Matches(done)) {
            visitor.PushPath(done->GetName());
            return true;
        }
        frames.pop_back();
    }
    return false;
}

// Under the read lock, walks forward with WalkForFind when m_bDirection is set, otherwise
// backward. The result is the match's path below the top level, with each step's child index under
// its parent.
std::unique_ptr<trelResponseFindNext> trelMemTreeManager::FindNext(trelRequestFind& request)
{
    auto response = std::make_unique<trelResponseFindNext>();
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead()) {
        response->SetError(TREL_ERR_LOCK_FAILED, trelString());
        return response;
    }
    trelFindMatch visitor(request);
    trelMemTreeItem* root = GetRoot();
    // With no root the response carries neither an error nor a result.
    if (!root)
        return response;

    // The start path: items found by name, and position tokens under the
    // last item found.
    trelMemTreeItemList items{root};
    trelStringArray path{trelString(TREL_TREE_TOPLEVEL)};
    // A token that is neither an item nor holds '@' is dropped. A position token adds a name to
    // path but not to items, so path can be one longer than items.
    for (const trelString& token : trel_SplitSearchPath(request.m_strStart)) {
        if (trelMemTreeItem* item = FindItem(token)) {
            items.push_back(item);
            path.push_back(token);
        } else if (token.find(u'@') != trelString::npos) {
            const int64_t offset = request.m_nOffset;
            // Forward takes the child before the offset, backward the one at it. Offset 3 gives
            // index 2 forward and 3 backward; offset 0 forward names no child.
            const int64_t index = request.m_bDirection ? offset - 1 : offset;
            trelString child;
            if ((!request.m_bDirection || offset > 0) && items.back()->GetChildNameAt(index, child))
                path.push_back(child);
        }
    }

    bool found = false;
    trelString prefix;
    if (request.m_bDirection) {
        // Goes from the deepest item up. Each level walks its item's subtree, given the name below
        // it on the start path (empty at the deepest), and stops once one finds a match.
        for (size_t d = items.size(); d-- > 0 && !found;) {
            path[d] = items[d]->GetName();
            const trelString next = d + 1 < path.size() ? path[d + 1] : trelString();
            visitor.Reset();
            items[d]->WalkForFind(visitor, next, request.m_strUserName);
            if (visitor.IsFound()) {
                found = true;
                // path[0] is the top level and stays out of the prefix. With path {top, P, S, x}
                // and d = 2, the prefix is "P/S/".
                for (size_t i = 1; i <= d; ++i)
                    prefix += path[i] + u'/';
            }
        }
    } else {
        trelObjectManager* om = trel_GetObjectManager();
        const bool hide = trel_HideNoAccessFiles(om);
        bool startMet = false;
        // k is unsigned, so the test k >= 1 ends the loop after k = 1. A path of the top level
        // alone never runs it.
        for (size_t k = path.size() - 1; k >= 1 && !found; --k) {
            trelMemTreeItem* parent = FindItem(path[k - 1]);
            if (!parent)
                continue;
            trelMemTreeItemList children;
            parent->GetChildren(children);
            bool atOrBefore = false;
            for (size_t i = children.size(); i-- > 0 && !found;) {
                trelMemTreeItem* child = children[i];
                if (!atOrBefore) {
                    if (!trel_EqualsNoCase(child->GetName(), path[k]))
                        continue;
                    atOrBefore = true;
                    // The first one met is the start itself, which is not tested. At each level
                    // above, the named item is an ancestor of the start and is tested before its
                    // earlier siblings' subtrees.
                    if (!startMet) {
                        startMet = true;
                        continue;
                    }
                    if (!HiddenProject(om, hide, child, request.m_strUserName) && visitor.Matches(child)) {
                        found = true;
                        for (size_t j = 1; j <= k; ++j)
                            prefix += path[j] + u'/';
                    }
                    continue;
                }
                // Here the prefix stops at the parent, since the visitor's path begins at the
                // child.
                if (FindPreviousInSubtree(visitor, child, request.m_strUserName)) {
                    found = true;
                    for (size_t j = 1; j < k; ++j)
                        prefix += path[j] + u'/';
                }
            }
        }
    }
    if (!found || !visitor.IsFound())
        return response;

    response->SetResult(prefix + visitor.GetPathString());
    trelMemTreeItem* previous = root;
    // Each name gets its index under the item before it. Once a name is not found, previous is
    // null and every later position is -1.
    for (const trelString& name : trel_SplitSearchPath(response->GetResult())) {
        if (name.empty())
            continue;
        response->GetChildren().push_back(name);
        const int index = previous ? previous->IndexOfChild(name) : -1;
        response->GetPositions().push_back(trel_Format(u"%d", index));
        previous = FindItem(name);
    }
    return response;
}

// Under the read lock, one walk from the root lets the visitor add a row to the response for each
// match.
std::unique_ptr<trelResponseGenerateFindReport> trelMemTreeManager::GenerateFindReport(trelRequestFind& request)
{
    auto response = std::make_unique<trelResponseGenerateFindReport>();
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead()) {
        response->SetError(TREL_ERR_LOCK_FAILED, trelString());
        return response;
    }
    trelFindMatch visitor(request);
    visitor.SetReport(response.get());
    visitor.Reset();
    trelMemTreeItem* root = GetRoot();
    if (!root)
        return response;
    // Rows come only from items that meet the criterion: when the items'
    // fields decide it, the walk goes only along the paths that lead to one.
    // The visitor takes the screen's hits as its matches: the index stays
    // until the walk ends.
    trelMemTreeItemSet marks;
    bool screened = false;
    std::shared_ptr<const trelMemTreeSearchIndex> index;
    if (IsSearchScreening()) {
        index = GetSearchIndex();
        std::vector<size_t> hits;
        // The walk is screened only when the visitor can screen this request and SelectScreened
        // accepts the hits. Either refusal gives null marks, so every path is walked.
        screened = visitor.Screen(*index, hits) && SelectScreened(*index, hits, marks);
    }
    root->WalkForFind(visitor, trelStringView(), request.m_strUserName, screened ? &marks : nullptr);
    return response;
}
