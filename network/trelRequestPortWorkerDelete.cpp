// The request port's document deletion (3, raw style): the document's name,
// answered with the operation's code and, after any code but 0, an empty
// table in its object form. The operation takes the server lock itself;
// the usage log gets the document as the request's detail.
#include "network/trelRequestPortWorker.h"

#include "foundation/trelFileData.h"
#include "lifecycle/trelDeleteDocument.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "server/trelObjectManager.h"

void trelRequestPortWorker::DeleteDocument()
{
    trelNameBody body;
    ReceiveBody(body);
    trelObjectManager* om = trel_GetObjectManager();
    const bool notRevisionManaged = om && om->IsNotRevisionManaged(body.name, u"");
    trelDeleteDocument operation;
    const int32_t code = operation.Execute(body.name, m_header.GetUser(), notRevisionManaged).GetCode();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code != 0) {
        trelFileData empty; // nothing fills it
        empty.Serialize(*answer);
    }
    answer.Close();
    SetUsageDetail(body.name);
}
