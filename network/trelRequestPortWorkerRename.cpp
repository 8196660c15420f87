// The request port's rename handler (message style, 70): the operation's
// code with an empty message. The operation takes the server lock itself.
#include "network/trelRequestPortWorker.h"
#include "network/trelSocketIo.h"

#include "lifecycle/trelRenameDoc.h"
#include "lifecycle/trelRequestRenameDoc.h"
#include "lifecycle/trelResponseRenameDoc.h"

void trelRequestPortWorker::RenameDoc()
{
    trelRequestRenameDoc request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelRenameDoc operation;
    const trelError result =
        operation.Execute(m_header.GetUser(), request.GetProject(), request.GetDoc(), request.GetNewDoc());
    trelResponseRenameDoc response(trelError(result.GetCode()));
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
