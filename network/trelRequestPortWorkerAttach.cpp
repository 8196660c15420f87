// The request port's attachment handlers (message style): add an
// attachment (109) and remove one (110). Each answers the operation's code
// with an empty message; the operations take the server lock themselves.
#include "network/trelRequestPortWorker.h"
#include "network/trelSocketIo.h"

#include "lifecycle/trelAttachments.h"
#include "lifecycle/trelRequestAddAttachment.h"
#include "lifecycle/trelRequestRemoveAttachment.h"
#include "records/trelResponseInfo.h"

void trelRequestPortWorker::AddAttachment()
{
    trelRequestAddAttachment request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelAddAttachment operation;
    const trelError result =
        operation.Execute(m_header.GetUser(), request.GetDocToAttach(), request.GetAttachToDocuments());
    trelResponseInfo response(trelError(result.GetCode()));
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::RemoveAttachment()
{
    trelRequestRemoveAttachment request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelRemoveAttachment operation;
    const trelError result =
        operation.Execute(m_header.GetUser(), request.GetDocToRemove(), request.GetRemoveFromDocument());
    trelResponseInfo response(trelError(result.GetCode()));
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
