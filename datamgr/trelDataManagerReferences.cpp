// Which documents a document uses, tier by tier; which documents use one
// revision of it; whether linking two documents would close a loop; and the
// external where-used view of a revision.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelItemData.h"
#include "datamgr/trelRefConnectionUtils.h"
#include "datamgr/trelServerLockHold.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "platform/trelCaseFold.h"
#include "records/trelItemInfo.h"
#include "records/trelItemInfoBridge.h"
#include "records/trelItemInfoResponse.h"
#include "records/trelReferenceData.h"
#include "records/trelTierReferences.h"
#include "records/trelWhereUsedData.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace {

// CheckForCircularReference returns this when a document reached during the walk yields no
// references table; flag stays 0 in that case.
constexpr int kReferencesUnreadable = 700;

// The where-used answer, owning the two lists it carries.
class OwningItemInfoResponse : public trelItemInfoResponse {
public:
    // The response owns both lists, and SetItemInfo gets only their raw pointers. The lists
    // therefore live as long as the response, or until the next Take replaces them. Either list
    // may be null.
    void Take(std::unique_ptr<trelItemInfo> list, std::unique_ptr<trelItemInfo> extList)
    {
        m_list = std::move(list);
        m_extList = std::move(extList);
        SetItemInfo(m_list.get(), m_extList.get());
    }

private:
    // These owners must outlive every use of the pointers handed to SetItemInfo; releasing them
    // early would leave the response pointing at freed lists.
    std::unique_ptr<trelItemInfo> m_list;
    std::unique_ptr<trelItemInfo> m_extList;
};

// A null table gives a null list instead of failing, so GetWhereUsedInfo can pass a missing table
// straight into Take.
std::unique_ptr<trelItemInfo> ListOf(trelFileData* table)
{
    if (!table)
        return nullptr;
    trelItemInfoBridge bridge;
    return std::unique_ptr<trelItemInfo>(bridge.CreateItemInfo(table));
}

} // namespace

// The server lock is held for the whole walk, and the exact revision must exist. A lock failure
// returns the lock's own code, a missing document or revision gives TREL_ERR_NOT_FOUND, and a
// failed walk gives TREL_ERR_GENERAL.
trelResult trelDataManager::GetReferencesAsUsed2(trelStringView document, trelStringView revision,
                                                 trelStringView project, trelStringView user, bool includeDrawings,
                                                 bool includeAttachments, trelTierReferences& refs)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    if (document.empty() || !om->dpExists(document, revision))
        return TREL_ERR_NOT_FOUND;
    // The root is read from the project the pool holds it in.
    trelString pooled;
    om->dpGetProject(document, pooled);
    // The pool's project wins over the caller's; the caller's is used only when the pool gives an
    // empty one. For example, pooled "tools" with project "x" walks "tools".
    trelRefConnectionUtils walk(document, revision, pooled.empty() ? project : trelStringView(pooled), user,
                                includeDrawings, includeAttachments, &refs);
    if (!walk.CollectReferencesAsUsed())
        return TREL_ERR_GENERAL;
    return trelResult();
}

trelResult trelDataManager::GetReferencesWithLatest2(trelStringView document, trelStringView revision,
                                                     trelStringView project, trelStringView user, bool includeDrawings,
                                                     bool includeAttachments, trelTierReferences& refs)
{
    // This check comes before the lock is taken, so an empty name is refused without acquiring it.
    if (document.empty()) {
        return TREL_ERR_NOT_FOUND;
    }
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    // Only the document is looked up; a revision that could not name a
    // folder is refused as one the document does not have.
    if (!om->dpExists(document, trelStringView()) || (!revision.empty() && !trel_IsSafeRevisionLabel(revision)))
        return TREL_ERR_NOT_FOUND;
    trelString pooled;
    om->dpGetProject(document, pooled);
    trelRefConnectionUtils walk(document, revision, pooled.empty() ? project : trelStringView(pooled), user,
                                includeDrawings, includeAttachments, &refs);
    // Unlike GetReferencesAsUsed2, a revision the document lacks is not refused here; it is handed
    // to the walk as given.
    if (!walk.CollectReferencesWithLatest())
        return TREL_ERR_GENERAL;
    return trelResult();
}

// Every path returns a new response that the caller owns. Failures are recorded with SetError
// rather than returned, so callers must read the error code. The project and user arguments are
// ignored.
trelItemInfoResponse* trelDataManager::GetWhereUsedInfo(trelStringView document, trelStringView revision,
                                                        trelStringView /*project*/, trelStringView /*user*/)
{
    auto response = std::make_unique<OwningItemInfoResponse>();
    trelServerLockHold held;
    if (held.Code() != 0) {
        response->SetError(held.Code(), trelString());
        return response.release();
    }
    trelObjectManager* om = held.ObjectManager();
    if (document.empty() || !om->dpExists(document, revision)) {
        response->SetError(TREL_ERR_NOT_FOUND, trelString());
        return response.release();
    }
    // A non-CAD document's references tables hold the documents that use
    // it.
    std::unique_ptr<trelItemData> table, extTable;
    if (!om->IsNonCadDocument(document)) {
        table.reset(GetUniqueWhereUsedData(document, revision, true));
        extTable.reset(GetUniqueExtWhereUsedData(document, revision, true));
    } else {
        table.reset(GetUniqueReferencesData(document, revision, true));
        extTable.reset(GetUniqueExtReferencesData(document, revision, true));
    }
    // A table that could not be had becomes a null list with no error set; only the lock and the
    // existence check record errors.
    response->Take(ListOf(table.get()), ListOf(extTable.get()));
    return response.release();
}

// Takes the write lock; flag is left untouched if the lock fails. Otherwise flag becomes 1 when B
// equals A ignoring case, or when B is named in the latest references of A or of any document
// reachable from A.
int trelDataManager::CheckForCircularReference(trelStringView documentA, trelStringView documentB, int& flag)
{
    trelServerLockHold held(trelServerLockHold::Kind::Write);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    flag = 0;
    if (documentA.empty() || !om->dpExists(documentA, trelStringView()))
        return TREL_ERR_NOT_FOUND;
    // Returning here means no table is read, so an absent B never sets flag even if some table
    // names it.
    if (documentB.empty() || !om->dpExists(documentB, trelStringView()))
        return 0; // B cannot close a loop
    if (trel_EqualsNoCase(documentA, documentB)) {
        flag = 1;
        return 0;
    }
    // Depth first over the references of latest revisions; a document is
    // put on the stack once (folded names).
    using NameSet = std::unordered_set<trelString, trelNoCaseHash, trelNoCaseEqual>;
    // A name is marked when pushed, not when popped, so each document's table is read at most once
    // and a cycle such as p -> q -> p ends. For a -> p -> B.MBFPRT: pop a and push p, then pop p,
    // whose row matches b ignoring case, so flag becomes 1.
    std::vector<trelString> stack{trelString(documentA)};
    NameSet queued{trelString(documentA)};
    while (!stack.empty()) {
        const trelString current = std::move(stack.back());
        stack.pop_back();
        std::unique_ptr<trelReferenceData> references(
            GetReferencesData(current, trelStringView(), trelStringView(), true));
        // One unreadable table aborts the whole check, even if B is reachable along another
        // branch.
        if (!references) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::CheckForCircularReference() -- Unable to find references for: %s",
                            current);
            return kReferencesUnreadable;
        }
        for (int row = 0; row < references->GetRowCount(); ++row) {
            trelString name = references->GetCellString(row, 0);
            if (trel_EqualsNoCase(name, documentB)) {
                flag = 1;
                return 0;
            }
            // Names missing from the pool are compared with B but never expanded, so they act as
            // leaves.
            if (queued.count(name) == 0 && om->dpExists(name, trelStringView())) {
                queued.insert(name);
                stack.push_back(std::move(name));
            }
        }
    }
    return 0;
}

// Runs without the server lock. The installed object manager, if any, only resolves the project
// and revision; without one, the caller's values are used as given. Item data of kind 4 is read
// through a fresh trelDataManager.
trelWhereUsedData* trelDataManager::GetExtWhereUsedData(trelStringView document, trelStringView revision,
                                                        trelStringView project)
{
    trelString resolvedProject(project);
    trelString resolvedRevision(revision);
    if (trelObjectManager* om = trel_GetObjectManager()) {
        trelString pooled;
        if (om->dpGetProject(document, pooled))
            resolvedProject = pooled;
        // An empty revision is replaced by the pool's latest; a given revision is kept unchecked.
        if (resolvedRevision.empty())
            om->dpGetLatestRevision(document, resolvedRevision);
    }
    trelDataManager dm;
    std::unique_ptr<trelItemData> table(dm.GetItemData(document, resolvedRevision, 4, resolvedProject, false));
    if (!table)
        return nullptr;
    trelItemInfoBridge bridge;
    std::unique_ptr<trelItemInfo> list(bridge.CreateItemInfo(table.get()));
    // A list that cannot be built yields null, the same as a missing table.
    return list ? bridge.CreateWhereUsedData(list.get()) : nullptr;
}
