// Advanced find over the memory tree: the report (107), the test of one
// item (108) and the next match (117). Each holds the tree's read lock for
// its whole run, so searches run side by side and edits wait; the report and
// the next match enter their user in the running-search table, through
// which a later request of the same user stops them.
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelStringSet.h"
#include "platform/trelCaseFold.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "search/trelAdvFindMatch.h"
#include "search/trelDebugIndexer.h"
#include "search/trelMemTreeSearchIndex.h"
#include "search/trelSearchPath.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeAccess.h"
#include "tree/trelMemTreeManager.h"

namespace {

// Removes the user's entry from the running-search table when the search
// ends, unless the search's visitor already took it out with a stop.
class RunningSearch {
public:
    RunningSearch(trelObjectManager* om, trelStringView user, const trelAdvFindMatch& visitor)
        : m_om(om), m_user(user), m_visitor(visitor)
    {
        if (m_om)
            m_om->StartRunningSearch(m_user);
    }
    ~RunningSearch()
    {
        if (m_om && !m_visitor.StopTaken())
            m_om->EndRunningSearch(m_user);
    }
    RunningSearch(const RunningSearch&) = delete;
    RunningSearch& operator=(const RunningSearch&) = delete;

private:
    trelObjectManager* m_om;
    trelString m_user;
    const trelAdvFindMatch& m_visitor;
};

// The project a candidate path belongs to: its last component that names a
// known project; the path itself when it has a single component.
trelString CurrentProjectOf(trelObjectManager* om, trelStringView path)
{
    if (path.find(u'/') == trelStringView::npos)
        return trelString(path);
    const trelStringArray parts = trel_SplitSearchPath(path);
    for (size_t i = parts.size(); i-- > 0;)
        if (om && om->ProjectExists(parts[i]))
            return parts[i];
    return trelString();
}

template <typename Response>
void AssignCaught(Response& response, const trelError& error)
{
    response.AssignError(error);
}

} // namespace

std::unique_ptr<trelResponseGenerateAdvFindReport>
trelMemTreeManager::GenerateAdvFindReport(trelRequestAdvFind& request)
{
    auto response = std::make_unique<trelResponseGenerateAdvFindReport>();
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead()) {
        response->SetError(TREL_ERR_LOCK_FAILED, trelString());
        return response;
    }
    trelObjectManager* om = trel_GetObjectManager();
    try {
        trelAdvFindMatch visitor(request);
        visitor.SetResponse(response.get());
        if (request.m_bStop) {
            if (om)
                om->StopRunningSearch(request.m_strUserName);
            return response;
        }
        RunningSearch running(om, request.m_strUserName, visitor);
        trelMemTreeItem* scope = request.m_strChildrenOf.empty() ? GetRoot() : FindItem(request.m_strChildrenOf);
        if (scope) {
            // Rows come only from items that meet the criteria, so the walk
            // goes only along the paths that lead to one that may, and to
            // every project when ignore_links makes the last project
            // visited count. Not with all revisions: other revisions have
            // other fields than the item's.
            trelMemTreeItemSet marks;
            bool screened = false;
            std::shared_ptr<const trelMemTreeSearchIndex> index; // the visitor's until the walk ends
            if (IsSearchScreening() && !request.m_bIncludeAllRevisions) {
                index = GetSearchIndex();
                std::vector<size_t> through;
                visitor.Screen(*index, through);
                if (request.m_bIgnoreLinks)
                    for (size_t i = 0; i < index->GetCount(); ++i)
                        if (index->IsProjectOrRoot(i))
                            through.push_back(i);
                screened = SelectScreened(*index, through, marks);
            }
            // Without duplicates a document has one row (from the first
            // path to it), and the rows below an item are the same along
            // every path to it unless ignore_links ties them to the
            // project the path runs through: each item's children are then
            // walked once.
            const bool expandOnce = !request.m_bIncludeDuplicates && !request.m_bIgnoreLinks;
            const trelStringArray hidden = request.m_arrHiddenProjects;
            scope->WalkForAdvFind(visitor, request.m_strChildrenOf, &hidden, request.m_strUserName,
                                  request.m_bIncludeHidden, request.m_bIncludeAllRevisions,
                                  request.m_bIncludeDuplicates, screened ? &marks : nullptr, expandOnce);
        }
    } catch (const trelError& error) {
        AssignCaught(*response, error);
    }
    return response;
}

std::unique_ptr<trelResponseGenerateAdvFindReport> trelMemTreeManager::AdvFind(trelRequestAdvFind& request)
{
    auto response = std::make_unique<trelResponseGenerateAdvFindReport>();
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead()) {
        response->SetError(TREL_ERR_LOCK_FAILED, trelString());
        return response;
    }
    try {
        trelAdvFindMatch visitor(request);
        visitor.SetResponse(response.get());
        if (!request.m_strChildrenOf.empty())
            if (trelMemTreeItem* item = FindItem(request.m_strChildrenOf))
                visitor.Visit(item, false, false, false, nullptr);
    } catch (const trelError& error) {
        AssignCaught(*response, error);
    }
    return response;
}

std::unique_ptr<trelResponseFindNext> trelMemTreeManager::AdvFindNext(trelRequestAdvFind& request)
{
    auto response = std::make_unique<trelResponseFindNext>();
    trelResponseGenerateAdvFindReport scratch;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead()) {
        response->SetError(TREL_ERR_LOCK_FAILED, trelString());
        return response;
    }
    trelObjectManager* om = trel_GetObjectManager();
    try {
        trelAdvFindMatch visitor(request);
        visitor.SetResponse(&scratch);
        if (request.m_bStop) {
            if (om)
                om->StopRunningSearch(request.m_strUserName);
            return response;
        }
        RunningSearch running(om, request.m_strUserName, visitor);

        const trelString& childrenOf = request.m_strChildrenOf;
        const size_t slash = childrenOf.rfind(u'/');
        const trelString scopeName = slash == trelString::npos ? childrenOf : childrenOf.substr(slash + 1);
        const trelString prefix = slash == trelString::npos ? trelString() : childrenOf.substr(0, slash + 1);
        trelMemTreeItem* scope = scopeName.empty() ? GetRoot() : FindItem(scopeName);
        if (!scope)
            return response;

        trelStringSet names(false, 257);
        const bool restricted = om && om->GetIndexer()->GetResultsSet(request, names);
        if (restricted && names.GetCount() == 0)
            return response;

        // Only the candidates that may meet the criteria, in their order,
        // and the start, decide which one comes next: when the items'
        // fields decide the criteria, the list holds only those (every path
        // to them, and to the item the start path ends at).
        trelMemTreeItemSet marks;
        bool screened = false;
        std::shared_ptr<const trelMemTreeSearchIndex> index; // the visitor's until the list is made
        if (IsSearchScreening() && !restricted) {
            index = GetSearchIndex();
            std::vector<size_t> through;
            visitor.Screen(*index, through);
            screened = SelectScreened(*index, through, marks);
            if (screened) {
                // The start path ends at an item's name after a '/' or
                // from its beginning.
                const trelString& start = request.m_strStartPath;
                for (size_t at = 0; at < start.size(); ++at)
                    if (at == 0 || start[at - 1] == u'/')
                        if (trelMemTreeItem* item = FindItem(trelStringView(start).substr(at)))
                            trelMemTreeSearchIndex::MarkWithAncestors(item, marks);
            }
        }
        trelMemTreeItemList items;
        trelStringArray paths;
        int startIndex = -1;
        const trelStringArray hidden = request.m_arrHiddenProjects;
        if (scope->ListForAdvFindNext(visitor, scopeName, &hidden, request.m_strUserName, request.m_bIncludeHidden,
                                      request.m_strStartPath, startIndex, prefix, items, paths,
                                      screened ? &marks : nullptr) == TREL_VISIT_STOPPED)
            return response;

        const bool hideNoAccess = trel_HideNoAccessFiles(om);
        // Tests one candidate: 1 hit, 0 miss, -1 the search stops.
        auto test = [&](size_t index) -> int {
            trelMemTreeItem* item = items[index];
            if (restricted && !names.Contains(item->GetName()))
                return 0;
            if (hideNoAccess && !item->IsProjectOrRoot() && trel_NoDocumentAccess(om, item, request.m_strUserName))
                return 0;
            const trelString current = CurrentProjectOf(om, paths[index]);
            visitor.SetCurrentProject(current);
            if (restricted)
                return request.m_bIgnoreLinks && !trel_EqualsNoCase(item->GetProject(), current) ? 0 : 1;
            const size_t before = scratch.GetCount();
            if (visitor.Visit(item, false, false, false, nullptr) == TREL_VISIT_STOPPED)
                return -1;
            return scratch.GetCount() > before ? 1 : 0;
        };

        const int64_t count = static_cast<int64_t>(items.size());
        const bool forward = request.m_bDirection;
        const int64_t step = forward ? 1 : -1;
        int64_t first = startIndex < 0 ? (forward ? 0 : count - 1) : startIndex + step;
        int64_t hit = -1;
        // Pass 1: from the candidate after the start to the end of the list.
        for (int64_t i = first; i >= 0 && i < count && hit < 0; i += step) {
            const int r = test(static_cast<size_t>(i));
            if (r < 0)
                return response;
            if (r > 0)
                hit = i;
        }
        // Pass 2: from the other end, through the start itself.
        for (int64_t i = forward ? 0 : count - 1; i >= 0 && i < count && hit < 0; i += step) {
            const int r = test(static_cast<size_t>(i));
            if (r < 0)
                return response;
            if (r > 0)
                hit = i;
            if (i == startIndex)
                break;
        }
        if (hit >= 0)
            response->SetResult(paths[static_cast<size_t>(hit)]);
    } catch (const trelError& error) {
        response->AssignError(error);
    }
    return response;
}
