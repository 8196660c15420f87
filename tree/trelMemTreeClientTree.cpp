// The trees that clients browse: built per request for one user from the
// memory tree, leaving out what the user may not see.
#include "tree/trelMemTreeManager.h"

#include "datamgr/trelUserManager.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "platform/trelCaseFold.h"
#include "records/trelProjectRange.h"
#include "records/trelUserInfo.h"
#include "server/trelObjectManager.h"
#include "tree/trelTreeItem.h"

#include <cstdint>
#include <vector>

namespace {

// What every node of one build needs.
struct BuildContext {
    // Null when there is no object manager; every use below checks it first.
    trelObjectManager* om = nullptr;
    trelString user;
    bool hide = false;
    bool hideLibrary = false;
    // The column of the requested custom property; -1 when none is requested or there is no object
    // manager.
    int propertyIndex = -1;
    // The user's property-filter column, -1 for no filter; the callers fill it from
    // GetUserPropertyFilter.
    int filterIndex = -1;
    trelString filterValue;
    bool statusAccess = false; // statuses active with status security
    // Walks stop at this depth; both builds pass the memory tree's item count.
    size_t depthLimit = 0;
};

int ProjectAccess(trelObjectManager* om, trelStringView project, trelStringView user)
{
    // Gives 0 without an object manager, which the hiding rules treat the same as no access (3).
    return om ? om->GetProjectAccessPermissions(project, user) : 0;
}

bool TreeCustomProperty(trelObjectManager* om, trelStringView document, int index, trelString& value)
{
    // The value is cleared first, so any failure leaves an empty value, which FilterMatches never
    // accepts.
    value.clear();
    return om && index >= 0 && om->dpGetTreeCustomProperty(document, trelStringView(), index, value);
}

trelStringView TrimmedView(trelStringView text)
{
    // Only spaces and tabs are stripped, from both ends.
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    return text;
}

// The property text equals the filter value, or one of its items separated
// by ';' or ',' (trimmed) does; case-insensitive; an empty property never
// matches.
bool FilterMatches(trelStringView property, trelStringView filterValue)
{
    if (property.empty())
        return false;
    if (trel_EqualsNoCase(property, filterValue))
        return true;
    // Example: with the property "Red; Blue ,green" and the filter "blue", the whole text differs;
    // the items "Red", " Blue " and "green" are then tried, and the trimmed " Blue " matches.
    size_t start = 0;
    // Using <= keeps the empty item after a trailing separator; after the last item, start becomes
    // size+1 and the loop ends.
    while (start <= property.size()) {
        size_t end = property.find_first_of(u";,", start);
        if (end == trelStringView::npos)
            end = property.size();
        if (trel_EqualsNoCase(TrimmedView(property.substr(start, end - start)), filterValue))
            return true;
        start = end + 1;
    }
    return false;
}

int PropertyIndexOf(trelObjectManager* om, const trelStringArray& propertyNames)
{
    if (!om || propertyNames.empty())
        return -1;
    // Only the first requested name counts.
    return om->GetCustPropDefsManager()->GetIndex(propertyNames.front());
}

// How a build reads the library setting (GearcrateShowLibraryDir) into
// hideLibrary. The whole tree hides the library projects only for a stored
// 0; the listing of one item's children shows them only for a stored 1, so
// any other stored value shows the library in the whole tree and not in a
// listing. The difference is deliberate and kept: both requests answer as
// clients know them, and one test for both would change one of the answers.
enum class LibraryRule { HiddenAtZero, ShownAtOne };

// What both builds take alike from the user, the object manager's settings
// and the requested property column. The user's property filter is left to
// the caller, which reads it where its build needs it.
BuildContext MakeBuildContext(trelStringView user, size_t depthLimit, const trelStringArray& propertyNames,
                              LibraryRule library)
{
    BuildContext ctx;
    ctx.om = trel_GetObjectManager();
    ctx.user.assign(user);
    ctx.depthLimit = depthLimit;
    if (ctx.om) {
        trelGlobalSettings settings;
        ctx.om->GetGlobalSettings(settings);
        ctx.hide = settings.HideNoAccess != 0;
        // Example: a stored 2 gives false under HiddenAtZero and true under ShownAtOne.
        ctx.hideLibrary = library == LibraryRule::HiddenAtZero ? settings.GearcrateShowLibraryDir == 0
                                                               : settings.GearcrateShowLibraryDir != 1;
        trelStatusManager* statuses = ctx.om->GetStatusManager();
        // This decides which document access call MakeClientItem makes.
        ctx.statusAccess = statuses->IsActive() && statuses->IsSecurityEnabled();
    }
    ctx.propertyIndex = PropertyIndexOf(ctx.om, propertyNames);
    return ctx;
}

// MakeClientItem: a new node, or null when the item is to be hidden.
trelTreeItem* MakeClientItem(trelMemTreeItem* item, const BuildContext& ctx, trelStringView projectContext, int depth)
{
    // The node is held by unique_ptr, so returning null for a hidden item frees it; release hands
    // it to the caller.
    auto node = std::make_unique<trelTreeItem>();
    node->m_strName = item->GetName();
    node->m_strDescription = item->GetDescription();
    node->m_strNumber = item->GetNumber();
    node->m_strOwner = item->GetOwner();
    node->m_strRevision = item->GetRevision();
    node->m_strStatus = item->GetStatus();
    node->m_nLibraryValue = item->GetLibraryValue();
    node->m_nDepth = depth;
    // Projects and the root take their access from project permissions and are never marked as
    // belonging to another project.
    if (item->IsProjectOrRoot()) {
        node->m_nKind = TREL_TREE_KIND_PROJECT;
        node->m_nOtherProject = 0;
        node->m_nAccess = ProjectAccess(ctx.om, item->GetName(), ctx.user);
        // Access 4 hides the project whenever the library is hidden, whatever lies below it.
        if (ctx.hideLibrary && node->m_nAccess == 4)
            return nullptr;
        // A project with no access (3 or 0) is still shown when any project below it is
        // accessible.
        if (ctx.hide && (node->m_nAccess == 3 || node->m_nAccess == 0) && !item->HasAccessibleSubProject(ctx.user))
            return nullptr;
        return node.release();
    }
    node->m_nKind = TREL_TREE_KIND_DOCUMENT;
    // The property column is read only when it is requested, an object manager exists and the
    // GetRegParams setting does not disable it.
    if (ctx.propertyIndex != -1 && ctx.om && !ctx.om->GetRegParams().m_bDisableTreeCustomProperties)
        TreeCustomProperty(ctx.om, item->GetName(), ctx.propertyIndex, node->m_strPropertyValue);
    // With status security active, the access over any revision counts; otherwise the permissions
    // for an empty revision count. Without an object manager, m_nAccess keeps the node's initial
    // value.
    if (ctx.om)
        node->m_nAccess = ctx.statusAccess
                              ? ctx.om->GetDocAccessAnyRevision(item->GetName(), ctx.user, false)
                              : ctx.om->GetDocAccessPermissions(item->GetName(), trelStringView(), ctx.user, false);
    // A document that fails the user's filter is kept only if something below it matches, and then
    // it gets access 3.
    if (ctx.filterIndex != -1) {
        trelString value;
        TreeCustomProperty(ctx.om, item->GetName(), ctx.filterIndex, value);
        if (!FilterMatches(value, ctx.filterValue)) {
            if (!item->AnyDescendantMatches(ctx.filterIndex, ctx.filterValue))
                return nullptr;
            node->m_nAccess = 3;
        }
    }
    // The names are compared without case; a document whose project differs from the context gets
    // 1.
    node->m_nOtherProject = trel_EqualsNoCase(item->GetProject(), projectContext) ? 0 : 1;
    return node.release();
}

// BuildSubtree: the chain of the item's visible children, each with its own
// subtree; null for an item without children. Explicit stack.
trelTreeItem* BuildSubtree(trelMemTreeItem* item, const BuildContext& ctx, trelStringView projectContext, int depth)
{
    // There is one frame per item whose children still have to be listed; node is the client node
    // those children hang under.
    struct Frame {
        trelMemTreeItem* item;
        trelTreeItem* node; // null: the chain returned
        int depth;
    };
    trelTreeItem* result = nullptr;
    // The start frame has no node, so its chain becomes the result rather than a first child.
    std::vector<Frame> stack{{item, nullptr, depth}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        // A frame at or past the limit is dropped with a log, so its node, already made, keeps no
        // children.
        if (static_cast<size_t>(frame.depth) >= ctx.depthLimit) {
            trelMemTreeItem::LogWalkCut(u"BuildSubtree");
            continue;
        }
        trelMemTreeItemList children;
        frame.item->GetChildren(children);
        trelTreeItem* first = nullptr;
        trelTreeItem* last = nullptr;
        for (trelMemTreeItem* child : children) {
            // A hidden child is skipped together with its whole subtree, because no frame is
            // pushed for it.
            trelTreeItem* node = MakeClientItem(child, ctx, projectContext, frame.depth + 1);
            if (!node)
                continue;
            node->m_pParent = frame.node;
            if (last)
                last->m_pNextSibling = node;
            else
                first = node;
            last = node;
            // Only children that have children get a frame. Each frame fills in only its own
            // node's first child, so the pop order does not change the links. Example: for A with
            // children B (which has child D) and C, the first frame chains B to C and pushes B;
            // the B frame sets B's first child to D; B→C is returned.
            if (child->GetChildCount() > 0)
                stack.push_back({child, node, frame.depth + 1});
        }
        if (frame.node)
            frame.node->m_pFirstChild = first;
        else
            result = first;
    }
    return result;
}

trelTreeItem* MakeBlockItem(trelMemTreeItem* project, const trelMemTreeItemList& children, int64_t first, int64_t last)
{
    // The caller takes ownership of the new node.
    auto* node = new trelTreeItem();
    const trelString& firstName = children[static_cast<size_t>(first)]->GetName();
    const trelString& lastName = children[static_cast<size_t>(last)]->GetName();
    // Example: project "Proj" with children 0 to 49 named "A1" to "A50" gives the name
    // "Proj@A1@A50@0@49", the description "A1 .. A50" and a child count of 50.
    node->m_strName = project->GetName() + u"@" + firstName + u"@" + lastName + u"@" +
                      trel_Format(u"%d", static_cast<int>(first)) + u"@" + trel_Format(u"%d", static_cast<int>(last));
    node->m_strDescription = firstName + u" .. " + lastName;
    node->m_nAccess = 1;
    node->m_nKind = TREL_TREE_KIND_BLOCK;
    node->m_nChildCount = static_cast<int>(last - first + 1);
    return node;
}

// FindChildPosition: the position itself when the child there bears the
// name, else the first child bearing it, else -1.
int64_t FindChildPosition(const trelMemTreeItemList& children, trelStringView name, int64_t position)
{
    // Example: with children x, y, z, the name "Z" and position 0, child 0 is x, so the scan finds
    // 2; an out-of-range position goes straight to the scan.
    if (position >= 0 && static_cast<uint64_t>(position) < children.size() &&
        trel_EqualsNoCase(children[static_cast<size_t>(position)]->GetName(), name))
        return position;
    for (size_t i = 0; i < children.size(); ++i)
        if (trel_EqualsNoCase(children[i]->GetName(), name))
            return static_cast<int64_t>(i);
    return -1;
}

} // namespace

bool trelMemTreeManager::GetUserPropertyFilter(trelStringView user, int& index, trelString& value)
{
    // The outputs are reset first, so every false return leaves no filter (index -1, empty value).
    index = -1;
    value.clear();
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return false;
    trelUserInfo info;
    if (!om->GetUserManager()->GetUserInfo(user, user, info).IsOK())
        return false;
    // The user's filter names a property, and its column index is looked up in the custom-property
    // definitions.
    index = om->GetCustPropDefsManager()->GetIndex(info.GetCustomPropertyFilter());
    value = info.GetCustomPropertyString();
    return true;
}

bool trelMemTreeItem::HasAccessibleSubProject(trelStringView user)
{
    trelObjectManager* om = trel_GetObjectManager();
    const size_t limit = WalkDepthLimit();
    std::vector<std::pair<trelMemTreeItem*, size_t>> stack;
    // Sorted first, as every reader under the read lock that does not take
    // the sort's mutex: another reader may be sorting the list.
    SortChildren();
    // The walk follows only project children, never documents, and direct children start at depth
    // 1.
    for (trelMemTreeItem* child : m_children)
        if (child->IsProject())
            stack.emplace_back(child, 1);
    while (!stack.empty()) {
        auto [project, depth] = stack.back();
        stack.pop_back();
        const int access = ProjectAccess(om, project->GetName(), user);
        // The first project with access other than 3 or 0 ends the walk; without an object manager
        // every access is 0 and the answer is false.
        if (access != 3 && access != 0)
            return true;
        // A project at the limit is still checked, but its children are not.
        if (depth >= limit) {
            LogWalkCut(u"HasAccessibleSubProject");
            continue;
        }
        project->SortChildren();
        for (trelMemTreeItem* child : project->m_children)
            if (child->IsProject())
                stack.emplace_back(child, depth + 1);
    }
    return false;
}

bool trelMemTreeItem::AnyDescendantMatches(int filterIndex, trelStringView filterValue)
{
    trelObjectManager* om = trel_GetObjectManager();
    bool found = false;
    // Only items that are neither projects nor the root have their property read and compared with
    // FilterMatches.
    TraverseChildren(
        [&](trelMemTreeItem* item) {
            // Once a match is found, the callback returns 0 and reads nothing more on any later
            // call.
            if (found)
                return 0;
            if (!item->IsProjectOrRoot()) {
                trelString value;
                TreeCustomProperty(om, item->GetName(), filterIndex, value);
                if (FilterMatches(value, filterValue)) {
                    found = true;
                    return 0;
                }
            }
            return 1;
        },
        false);
    return found;
}

trelTreeItem* trelMemTreeManager::BuildTree(trelStringView user, trelStringView start, int& error,
                                            trelStringView projectContext, trelStringSet* excluded,
                                            const trelStringArray& propertyNames, int resultPosition)
{
    // The read lock is held for the whole build; if it cannot be taken, null is returned and error
    // is left untouched.
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead())
        return nullptr;
    trelMemTreeItem* startItem = FindItem(start);
    if (!startItem) {
        // error is set only here; other null results leave it as the caller passed it.
        error = TREL_ERR_NOT_FOUND;
        return nullptr;
    }
    // An empty exclusion set is treated as no set.
    if (excluded && excluded->GetCount() == 0)
        excluded = nullptr;

    trelString context(projectContext);
    std::vector<std::pair<trelMemTreeItem*, size_t>> stack;
    // For the root, its children start at depth 0 and the root itself gets no node; any other
    // start item is the single depth-0 node.
    if (startItem->GetType() == TREL_ITEM_ROOT) {
        trelMemTreeItemList pushed;
        startItem->PushChildren(pushed, true, excluded);
        for (trelMemTreeItem* item : pushed)
            stack.emplace_back(item, 0);
    } else {
        if (excluded && excluded->Contains(startItem->GetName()))
            return nullptr;
        stack.emplace_back(startItem, 0);
        // A context that names no item falls back to the start item's project.
        if (!FindItem(projectContext))
            context = startItem->GetProject();
    }

    BuildContext ctx = MakeBuildContext(user, GetItemCount(), propertyNames, LibraryRule::HiddenAtZero);
    (void)GetUserPropertyFilter(user, ctx.filterIndex, ctx.filterValue); // unreadable: no filter (index -1)

    // result is the node made at position resultPosition, counting from 0; first is the first node
    // made.
    trelTreeItem* result = nullptr;
    trelTreeItem* first = nullptr; // owns everything made
    std::vector<trelTreeItem*> lastAtDepth;
    int made = 0;
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        // Every level below this one is finished.
        if (lastAtDepth.size() > depth + 1)
            lastAtDepth.resize(depth + 1);
        // The context follows the latest project or root reached in walk order, and documents are
        // compared with it.
        if (item->IsProjectOrRoot())
            context = item->GetName();
        trelTreeItem* node = MakeClientItem(item, ctx, context, static_cast<int>(depth));
        // A hidden item's children are never pushed, so its whole subtree is left out.
        if (!node)
            continue;
        // Only made nodes are counted, so hidden items do not shift positions.
        if (made++ == resultPosition)
            result = node;
        if (!first)
            first = node;
        // A node already at this depth is a sibling under the same parent, so the new node is
        // chained after it; otherwise it becomes the first child of the latest node one level up.
        if (lastAtDepth.size() > depth && lastAtDepth[depth])
            lastAtDepth[depth]->m_pNextSibling = node;
        else if (depth > 0 && lastAtDepth.size() >= depth && lastAtDepth[depth - 1] &&
                 !lastAtDepth[depth - 1]->m_pFirstChild)
            lastAtDepth[depth - 1]->m_pFirstChild = node;
        if (depth > 0 && lastAtDepth.size() >= depth)
            node->m_pParent = lastAtDepth[depth - 1];
        lastAtDepth.resize(std::max(lastAtDepth.size(), depth + 1), nullptr);
        lastAtDepth[depth] = node;
        // A node one level above the limit is kept, but its children are not pushed.
        if (depth + 1 >= ctx.depthLimit) {
            trelMemTreeItem::LogWalkCut(u"BuildTree");
            continue;
        }
        trelMemTreeItemList pushed;
        item->PushChildren(pushed, true, excluded);
        for (trelMemTreeItem* child : pushed)
            stack.emplace_back(child, depth + 1);
    }
    // Example: resultPosition 0 returns the whole tree; 2 returns the third node made with what
    // follows it; a position past the last node made returns null and frees everything.
    if (result != first) {
        // Only the requested node with what follows it is handed out: it is
        // cut from the tree and everything else is freed.
        if (result) {
            // Every link to result, whether first-child or next-sibling, is cut so that DeleteTree
            // on first no longer reaches result or its subtree.
            std::vector<trelTreeItem*> stack{first};
            while (!stack.empty()) {
                trelTreeItem* n = stack.back();
                stack.pop_back();
                if (n->m_pFirstChild == result)
                    n->m_pFirstChild = nullptr;
                if (n->m_pNextSibling == result)
                    n->m_pNextSibling = nullptr;
                if (n->m_pFirstChild)
                    stack.push_back(n->m_pFirstChild);
                if (n->m_pNextSibling)
                    stack.push_back(n->m_pNextSibling);
            }
            // result and its following siblings become a top-level chain, so their parent links
            // are cleared.
            for (trelTreeItem* n = result; n; n = n->m_pNextSibling)
                n->m_pParent = nullptr;
        }
        trelTreeItem::DeleteTree(first);
    }
    return result;
}

trelTreeItem* trelMemTreeManager::GetTreeForClient(trelStringView user, trelStringView name,
                                                   trelStringView projectContext, trelStringSet* excluded,
                                                   const trelStringArray& propertyNames, const trelProjectRange& range,
                                                   bool noSubtrees, int& error)
{
    // As in BuildTree, if the read lock cannot be taken, null is returned and error is left
    // untouched.
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead())
        return nullptr;
    trelMemTreeItem* item = FindItem(name);
    if (!item) {
        error = TREL_ERR_NOT_FOUND;
        return nullptr;
    }
    if (excluded && excluded->GetCount() == 0)
        excluded = nullptr;

    trelString context;
    // In effect, a project or root item uses its own name; any other item uses projectContext when
    // that names an item, and otherwise its own project.
    if (FindItem(projectContext))
        context.assign(projectContext);
    else if (item->GetType() == TREL_ITEM_ROOT)
        context.assign(projectContext);
    else
        context = item->GetProject();
    if (item->IsProjectOrRoot())
        context = item->GetName();

    BuildContext ctx = MakeBuildContext(user, GetItemCount(), propertyNames, LibraryRule::ShownAtOne);

    // The range record: d is the range flag, a and b the first and last
    // positions, c the block size.
    const int64_t blockSize = range.GetC();
    const bool rangeFlag = range.GetD() != 0;
    trelMemTreeItemList children;
    item->GetChildren(children);
    const int64_t count = static_cast<int64_t>(children.size());

    // Example: 120 children and a block size of 50 give block nodes for 0–49, 50–99 and 100–119.
    // Only these are returned, with no access check, exclusion or user filter applied.
    if (!rangeFlag && item->GetType() == TREL_ITEM_PROJECT && blockSize > 0 && count > blockSize) {
        trelTreeItem* first = nullptr;
        trelTreeItem* last = nullptr;
        for (int64_t begin = 0; begin < count; begin += blockSize) {
            // end is inclusive, and the last block is cut short at the end of the list.
            const int64_t end = std::min(begin + blockSize, count) - 1;
            trelTreeItem* block = MakeBlockItem(item, children, begin, end);
            if (last)
                last->m_pNextSibling = block;
            else
                first = block;
            last = block;
        }
        return first;
    }

    // Without a range, every child is listed; end is exclusive.
    int64_t start = 0;
    int64_t end = count;
    if (rangeFlag) {
        const int64_t firstPosition = range.GetA();
        const int64_t lastPosition = range.GetB();
        // A name found in the list wins over the positions; the given position is tried first, so
        // a matching name there avoids the scan.
        start = FindChildPosition(children, range.GetText1(), firstPosition);
        if (start == -1) {
            start = firstPosition;
            // When the name is missing, the raw first position must lie inside the list, or null
            // is returned.
            if (start < 0 || start >= count)
                return nullptr;
        }
        end = FindChildPosition(children, range.GetText2(), lastPosition);
        if (end == -1) {
            // Example: 10 children, positions 2 to 5, the first name found at 3 and the last name
            // missing make end 5-2+3=6, then 7, listing positions 3 to 6. A negative last position
            // cast to uint32_t is large, so end becomes count.
            if (static_cast<uint32_t>(lastPosition) <= static_cast<uint64_t>(count))
                end = lastPosition - firstPosition + start;
            else
                end = count;
        }
        // A found or computed end is inclusive, so it moves one past; an end already at count
        // stays.
        if (count > 0 && end < count)
            end += 1;
        // Clamping keeps end within the list; a start at or past end lists nothing.
        end = std::clamp<int64_t>(end, 0, count);
    }

    (void)GetUserPropertyFilter(user, ctx.filterIndex, ctx.filterValue); // unreadable: no filter (index -1)
    trelTreeItem* first = nullptr;
    trelTreeItem* last = nullptr;
    for (int64_t position = start; position < end; ++position) {
        trelMemTreeItem* child = children[static_cast<size_t>(position)];
        // Exclusions apply only to project and root children; documents are never skipped by name.
        if (child->IsProjectOrRoot() && excluded && excluded->Contains(child->GetName()))
            continue;
        trelTreeItem* node = MakeClientItem(child, ctx, context, 1);
        if (!node)
            continue;
        // The count comes from the memory tree, so it includes children that the build hides.
        node->m_nChildCount = child->GetChildCount();
        // BuildSubtree leaves the parent of its top chain null, so here it is set to the listed
        // node.
        if (!noSubtrees) {
            node->m_pFirstChild = BuildSubtree(child, ctx, context, 1);
            for (trelTreeItem* sub = node->m_pFirstChild; sub; sub = sub->m_pNextSibling)
                sub->m_pParent = node;
        }
        if (last)
            last->m_pNextSibling = node;
        else
            first = node;
        last = node;
    }
    // The caller owns the returned chain.
    return first;
}
