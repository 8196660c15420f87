// The admin port's archive and restore handlers: archive revisions (64),
// restore revisions (73) and the archive and restore listing (1062). They
// run under the vault lock that the worker holds for writing; the
// operations take it again (it is re-entrant for the thread). Unlike the
// request port, 64 and 73 pass the client's project-wide lists.
#include "lifecycle/trelDeleteRev.h"
#include "lifecycle/trelGetRevData.h"
#include "lifecycle/trelRequestDeleteRev.h"
#include "lifecycle/trelRequestRestoreRev.h"
#include "lifecycle/trelRequestRevData.h"
#include "lifecycle/trelResponseDeleteRev.h"
#include "lifecycle/trelResponseRestoreRev.h"
#include "lifecycle/trelResponseRevData.h"
#include "lifecycle/trelRestoreRev.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelSocketIo.h"

void trelAdminPortWorker::DeleteRev()
{
    trelRequestDeleteRev request;
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelDeleteRev operation;
    const trelError error = operation.Execute(m_header.GetUser(), request.GetArchiveData(), request.GetProject(),
                                              request.GetDoc(), request.GetRevs());
    trelResponseDeleteRev response;
    response.SetError(error.GetCode(), trelString());
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::RestoreRev()
{
    trelRequestRestoreRev request;
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelRestoreRev operation;
    trelStringArray missing;
    const trelError error = operation.Execute(m_header.GetUser(), request.GetRestoreData(), request.GetProject(),
                                              request.GetDoc(), request.GetRevs(), missing);
    trelResponseRestoreRev response;
    response.SetError(error.GetCode(), trelString());
    response.SetMissingDirs(std::move(missing));
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::GetRevData()
{
    trelRequestRevData request;
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelGetRevData operation;
    trelStringArray listing, restoreList;
    const trelError error = operation.Execute(request.GetProject(), request.GetDoc(), listing, restoreList);
    trelResponseRevData response;
    response.SetError(error.GetCode(), trelString());
    response.SetArchiveData(std::move(listing));
    response.SetRestoreData(std::move(restoreList));
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}
