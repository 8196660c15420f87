// The request port's replace-file (101) and rollback (102) handlers
// (message style). Each relies on the server lock its operation takes.
#include "network/trelRequestPortWorker.h"
#include "network/trelSocketIo.h"

#include "lifecycle/trelReplaceFile.h"
#include "lifecycle/trelReplaceFileInfo.h"
#include "lifecycle/trelRequestRollbackToRev.h"
#include "lifecycle/trelResponseRollbackToRev.h"
#include "lifecycle/trelRollbackToRev.h"
#include "records/trelResponseCheckInInfo.h"

#include <memory>

void trelRequestPortWorker::ReplaceFile()
{
    trelReplaceFileInfo request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // The file is replaced for the user who logged in, whoever the record
    // names: ownership, access and the history row are that user's.
    request.SetUser(m_header.GetUser());
    trelReplaceFile operation;
    std::unique_ptr<trelResponseCheckInInfo> response = operation.Execute(&request);
    if (!SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::RollbackToRev()
{
    trelRequestRollbackToRev request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelRollbackToRev operation;
    const trelError result =
        operation.Execute(m_header.GetUser(), request.GetProject(), request.GetDoc(), request.GetRev());
    // Only the code is answered.
    trelResponseRollbackToRev response(trelError(result.GetCode()));
    if (!SendRecord(&response))
        trel_EndFailedSend();
    SetUsageDetail(request.GetDoc());
}
