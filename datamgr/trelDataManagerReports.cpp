// The facade's report and client-tree queries (requests 63 and 51) and the
// self-loading document record they and the finds use.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelServerLockHold.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelRequestReport.h"
#include "records/trelResponseReportInfo.h"
#include "server/trelObjectManager.h"
#include "tree/trelReportInfo.h"

#include <chrono>
#include <memory>

// Returns false and leaves the record untouched when the record is null, there is no object
// manager, or the document is unknown. Otherwise it fills the record and returns true. When the
// stored name is empty, the document string itself becomes the record's name.
bool trelDataManager::InitDocumentInfo2(trelStringView document, trelDocumentInfo2* record, bool itemLists)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!record || !om || !om->dpExists(document, trelStringView()))
        return false;
    trelString name, project;
    om->dpGetName(document, name);
    om->dpGetProject(document, project);
    record->EnableFileData(true);
    record->SetPreload(itemLists);
    record->SetDoc(name.empty() ? trelString(document) : name);
    record->SetProject(project);
    return true;
}

// Always returns a response the caller owns. A lock failure puts its code on the response and
// skips the build. A trelReportInfo::Ended thrown by Build puts its code on the response, on top
// of whatever Build had filled in before it stopped. Any other exception passes out, and the
// unique_ptr frees the response.
trelResponseReportInfo* trelDataManager::GetReportInfo(trelRequestReport& request, trelStringView user)
{
    auto response = std::make_unique<trelResponseReportInfo>();
    trelServerLockHold held;
    if (held.Code() != 0) {
        response->SetError(held.Code(), trelString());
        return response.release();
    }
    try {
        trelReportInfo report;
        report.Build(request, user, *response);
    } catch (const trelReportInfo::Ended& ended) {
        response->SetError(ended.code, trelString());
    }
    return response.release();
}

int trelDataManager::GetTree(trelStringView user, trelTreeItem*& tree, trelStringSet* excludedProjects,
                             const trelStringArray& propertyNames)
{
    // The tree is cleared first, so the caller sees null on every error path, including a failed
    // lock.
    tree = nullptr;
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    om->ClearChangedFlag();
    trelLog& log = trel_GetServerLog();
    // The clock is read on every call, but the elapsed time is formatted only when timing logging
    // is on.
    const auto start = std::chrono::steady_clock::now();
    tree = om->GetTopLevelTree(user, excludedProjects, propertyNames);
    if (log.IsOn(TREL_LOG_TIMING_END)) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        trel_LogMessage(TREL_LOG_TIMING_END, u"trelDataManager::GetTree() ::: objManager.GetTreeItemCopy():\t%.4f",
                        seconds);
    }
    // A null tree from the object manager becomes TREL_ERR_NO_TREE; a built tree gives 0.
    return tree ? 0 : TREL_ERR_NO_TREE;
}
