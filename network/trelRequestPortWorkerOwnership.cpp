// The request port's ownership requests (take and release, single and
// listed, and an administrator's choice of owner), history notes and moves
// of documents into another project. All but 100 are raw style and answer
// one status; 100 answers a response record.
#include "network/trelRequestPortWorker.h"

#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "network/trelSocketIo.h"
#include "records/trelRequestSetOwnership.h"
#include "records/trelResponseInfo.h"
#include "server/trelObjectManager.h"

void trelRequestPortWorker::ReleaseOwnership()
{
    trelNameBody body;
    ReceiveBody(body);
    // A document without access control answers 0.
    const int code = m_dataManager.ReleaseOwnership(body.name, m_header.GetUser()).code();
    trelRawAnswer::Status(m_socket.load(), code);
}

void trelRequestPortWorker::TakeOwnership()
{
    trelNameBody body;
    ReceiveBody(body);
    const trelError result = m_dataManager.SetOwnership(body.name, m_header.GetUser(), trelStringView(), false);
    trelRawAnswer::Status(m_socket.load(), result.GetCode());
    SetUsageDetail(body.name);
}

void trelRequestPortWorker::AddNote()
{
    trelNoteBody body;
    ReceiveBody(body);
    // Only the history of a document the pool holds is written, in the
    // project the pool holds it in (the header's project never names a
    // folder here), and only by a user who may write that project.
    const int code = trelDataManager::AddClientNote(body.document, body.action, body.note, m_header.GetUser()).code();
    trelRawAnswer::Status(m_socket.load(), code);
}

void trelRequestPortWorker::MoveDocument()
{
    trelMoveBody body;
    ReceiveBody(body);
    const int code = m_dataManager.MoveDocument(body.document, body.target, m_header.GetUser(), false, true).code();
    trelRawAnswer::Status(m_socket.load(), code);
    SetUsageDetail(body.document);
}

void trelRequestPortWorker::ReleaseOwnershipList()
{
    trelNameListBody body;
    ReceiveBody(body);
    const int code = m_dataManager.ArrayReleaseOwnership(body.names, m_header.GetUser()).code();
    trelRawAnswer::Status(m_socket.load(), code);
}

void trelRequestPortWorker::TakeOwnershipList()
{
    trelNameListBody body;
    ReceiveBody(body);
    const int code = m_dataManager.ArraySetOwnership(body.names, m_header.GetUser()).code();
    trelRawAnswer::Status(m_socket.load(), code);
    SetUsageDetail(body.names.size());
}

void trelRequestPortWorker::MoveDocumentList()
{
    trelMoveListBody body;
    ReceiveBody(body);
    // Every document is tried, in list order; one failure does not stop
    // the others.
    int32_t status = 0;
    for (const trelString& document : body.documents) {
        if (!m_dataManager.MoveDocument(document, body.target, m_header.GetUser(), false, true).ok())
            status = TREL_ERR_NOT_ALL_DONE;
    }
    trelRawAnswer::Status(m_socket.load(), status);
    SetUsageDetail(body.documents.size());
}

void trelRequestPortWorker::SetOwnership()
{
    trelRequestSetOwnership request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfo response;
    trelObjectManager* om = trel_GetObjectManager();
    const trelString& user = m_header.GetUser();
    if (!om || !om->IsAdmin(user)) {
        response.SetError(TREL_ERR_NOT_ADMINISTRATOR, trelString());
    } else {
        const trelError result = m_dataManager.SetOwnership(request.GetDoc(), request.GetOwner(), user, false);
        response.SetError(result.GetCode(), result.GetMessage());
    }
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
