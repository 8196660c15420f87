// The request port's archive and restore handlers (message style): archive
// revisions (64) and restore revisions (73). Both serve a client's single
// document; with Doc empty the project-wide form runs its checks with an
// empty list, as only the admin port passes one. The operations take the
// server lock themselves.
#include "network/trelRequestPortWorker.h"
#include "network/trelSocketIo.h"

#include "lifecycle/trelDeleteRev.h"
#include "lifecycle/trelRequestDeleteRev.h"
#include "lifecycle/trelRequestRestoreRev.h"
#include "lifecycle/trelResponseDeleteRev.h"
#include "lifecycle/trelResponseRestoreRev.h"
#include "lifecycle/trelRestoreRev.h"

void trelRequestPortWorker::DeleteRev()
{
    trelRequestDeleteRev request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelDeleteRev operation;
    const trelError error = operation.Execute(m_header.GetUser(), trelStringArray(), request.GetProject(),
                                              request.GetDoc(), request.GetRevs());
    trelResponseDeleteRev response;
    response.SetError(error.GetCode(), trelString());
    if (!SendRecord(&response))
        trel_EndFailedSend();
    SetUsageDetail(request.GetDoc());
}

void trelRequestPortWorker::RestoreRev()
{
    trelRequestRestoreRev request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelRestoreRev operation;
    trelStringArray missing;
    const trelError error = operation.Execute(m_header.GetUser(), trelStringArray(), request.GetProject(),
                                              request.GetDoc(), request.GetRevs(), missing);
    trelResponseRestoreRev response;
    response.SetError(error.GetCode(), trelString());
    response.SetMissingDirs(std::move(missing));
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
