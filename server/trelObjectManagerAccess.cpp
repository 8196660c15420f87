// The object manager's revision scheme and document-kind queries.
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "lifecycle/trelSeqRevManager.h"
#include "lifecycle/trelStockRevManager.h"
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelStatusChangeInstance.h"
#include "platform/trelCaseFold.h"
#include "records/trelRevisionsData.h"
#include "server/trelNameList.h"

#include <memory>

// Builds a revision scheme from the vault's revision tables and publishes it as the current one.
// It is published even when its Init fails, and Init's result is what the caller gets.
bool trelObjectManager::InitRevisionManager()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing revision manager.");
    const trelString folder = trel_GetVaultRoot() + u"tvxrc\\revision_def\\";
    auto table = [&](const char16_t* name) {
        // The table is owned here and freed when this function returns. With an empty vault root
        // no read is tried.
        std::unique_ptr<trelFileData> read(trel_GetVaultRoot().empty() ? nullptr : GetCachedObject(folder + name));
        // A table without rows has no file: the scheme is told the file is
        // missing.
        if (read && read->GetRowCount() == 0)
            read.reset();
        return read;
    };
    std::unique_ptr<trelFileData> primary = table(u"primary.trel");
    std::unique_ptr<trelFileData> secondary = table(u"secondary.trel");
    std::unique_ptr<trelFileData> tertiary = table(u"tertiary.trel");
    std::unique_ptr<trelFileData> options = table(u"options.trel");
    // Column 1 of the USE_SEQUENTIAL_REV row picks the scheme: any nonzero integer, such as 7,
    // means sequential. A missing row, or a value like "x" that does not read as an integer,
    // leaves 0 and so the stock scheme.
    int sequential = 0;
    if (options) {
        options->SetIndex(0);
        const int row = options->LookupIndex(u"USE_SEQUENTIAL_REV");
        if (row < 0 || !options->TryGetCellInt(row, 1, sequential))
            sequential = 0;
    }
    std::shared_ptr<trelRevManager> manager;
    if (sequential != 0)
        manager = std::make_shared<trelSeqRevManager>();
    else
        manager = std::make_shared<trelStockRevManager>();
    // The statuses as they stand now; the scheme never asks the status
    // manager itself (lock order: server lock, status manager, scheme).
    manager->SetStatusView(GetStatusManager()->GetRevStatusView());
    // Missing or row-less tables arrive as null, and how each is reported is up to the scheme's
    // Init.
    const bool result = manager->Init(primary.get(), secondary.get(), tertiary.get(), options.get());
    // Requests that still hold the old scheme keep it until they let go.
    std::atomic_store(&m_pRevManager, std::shared_ptr<trelRevManager>(std::move(manager)));
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing revision manager.");
    return result;
}

// Types 2 to 6 are CAD kinds and any other value counts as non-CAD, so type 4 gives false and type
// 7 gives true.
bool trelObjectManager::IsNonCadDocument(trelStringView fileName)
{
    const int type = GetDocType(fileName);
    return !(type >= 2 && type <= 6);
}

// Only types 2 and 3 are model documents, so type 4 is CAD yet non-model.
bool trelObjectManager::IsNonModelDocument(trelStringView fileName)
{
    const int type = GetDocType(fileName);
    return type != 2 && type != 3;
}

// The user's tree filter: 3 when the document's value of the filter's
// property is not in the filter's list, else the result unchanged.
static int ApplyUserFilter(trelObjectManager& om, trelStringView document, trelStringView user, int result)
{
    trelString property, list;
    // No such user or the lock refused: no property, so no filter.
    (void)om.GetUserManager()->GetUserFilter(user, property, list);
    if (property.empty() || list.empty())
        return result;
    trelString value;
    om.dpGetTreeCustomProperty(document, u"", om.GetCustPropDefsManager()->GetIndex(property), value);
    return trel_IsNameInList(list, value) ? result : 3;
}

// Project results 3 and 4, the unmanaged result 4 and a status result of 3 all return before the
// user filter is applied; only the combined result is filtered.
int trelObjectManager::GetDocAccessPermissions(trelStringView document, trelStringView revision, trelStringView user,
                                               bool skipFilter)
{
    trelString project;
    dpGetProject(document, project);
    const int p = GetProjectAccessPermissions(project, user);
    if (p == 3 || p == 4)
        return p;
    if (IsNotRevisionManaged(document, u""))
        return 4;
    trelStatusChangeInstance change;
    change.m_strDocument = trelString(document);
    change.m_strUser = trelString(user);
    trelStatusManager* statuses = GetStatusManager();
    // An empty revision means the document's current status. A named revision whose status lookup
    // fails is judged with an empty status.
    if (revision.empty()) {
        change.m_strStatus = dpGetStatus(document);
    } else {
        bool isNew = false;
        if (statuses->GetDocStatus(document, revision, change.m_strStatus, isNew).GetCode() != 0)
            change.m_strStatus.clear();
    }
    const int s = statuses->GetStatusAccess(change);
    if (s == 3)
        return 3;
    // Project rights 0 or 1 defer to the status and any other value wins, so p=2 with s=1 gives 2.
    const int result = (p == 1 || p == 0) ? s : p;
    return skipFilter ? result : ApplyUserFilter(*this, document, user, result);
}

int trelObjectManager::GetDocAccessAnyRevision(trelStringView document, trelStringView user, bool skipFilter)
{
    trelString project;
    dpGetProject(document, project);
    const int p = GetProjectAccessPermissions(project, user);
    if (p == 3 || p == 4)
        return p;
    if (IsNotRevisionManaged(document, u""))
        return 4;

    trelStatusManager* statuses = GetStatusManager();
    int newest = 0, best = 0;
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, u""));
    const int rows = revisions ? revisions->GetRowCount() : 0;
    // Rows are read from the last back, and a row without a findable status is skipped. The first
    // result seen is kept as newest, and the loop stops at the first readable result (1, 2 or 4).
    for (int row = rows - 1; row >= 0; --row) {
        const trelString label = revisions->GetCellString(row, 0);
        trelStatusChangeInstance change;
        change.m_strDocument = trelString(document);
        change.m_strUser = trelString(user);
        bool isNew = false;
        if (statuses->GetDocStatus(document, label, change.m_strStatus, isNew).GetCode() != 0 ||
            change.m_strStatus.empty())
            continue;
        const int s = statuses->GetStatusAccess(change);
        const bool readable = s == 1 || s == 2 || s == 4;
        if (newest == 0) {
            newest = s;
            best = s;
            if (readable)
                break;
        } else if (readable) {
            best = s;
            break;
        }
    }
    // No usable row, or no revisions table at all, leaves both values at 1.
    if (best == 0)
        best = 1;
    if (newest == 0)
        newest = 1;
    int result;
    // Example: p=1 with newest 3 and an earlier revision at 1 gives best 1 and result 2. p=1 with
    // newest 2 gives 2, p=2 gives 2 whenever best is 1 or 2, and any other p, such as 0, is
    // returned as is.
    if (p == 1)
        result = (newest == 1 || newest == 2) ? newest : (best == 1 || best == 2) ? 2 : newest;
    else if (p == 2)
        result = (best == 1 || best == 2) ? 2 : newest;
    else
        result = p;
    return skipFilter ? result : ApplyUserFilter(*this, document, user, result);
}
