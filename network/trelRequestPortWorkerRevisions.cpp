// The request port's revision queries: the next revisions of a document
// (raw style, 11 and 119), the level of a label and what the vault's
// revision scheme defines (message style, 84 and 106).
#include "network/trelRequestPortWorker.h"

#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "lifecycle/trelRevManager.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "network/trelSocketIo.h"
#include "records/trelRequestGetRevisionLevel.h"
#include "records/trelRequestInfoNoParams.h"
#include "records/trelResponseGetRevisionLevel.h"
#include "records/trelResponseInfoTempl.h"
#include "records/trelRevSchemeInfo.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// The status, then on 0 the candidates (four labels) and the proposed one.
void AnswerNextRevisions(trelSocketHandle s, int code, const trelStringArray& next, const trelString& proposed)
{
    trelRawAnswer answer(s);
    answer->WriteInt32(code);
    if (code == 0) {
        answer->WriteStringArray(next);
        answer->WriteString(proposed);
    }
    answer.Close();
}

// The level of a label: its deepest position plus one, 0 for a label the
// scheme does not accept. Throws 16 when the server lock is not granted,
// 17 without a scheme.
int32_t RevisionLevel(trelStringView label)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        throw trelError(TREL_ERR_UNAVAILABLE);
    ReadWriteLockInstance lock(om->GetServerLock());
    if (!lock.AcquireRead())
        throw trelError(TREL_ERR_LOCK_FAILED);
    const std::shared_ptr<trelRevManager> scheme = om->GetRevManager();
    if (!scheme)
        throw trelError(TREL_ERR_UNAVAILABLE);
    bool workingCopy = false, optionalPresent = false;
    if (scheme->Check(label, workingCopy, optionalPresent) <= 0)
        return 0;
    return scheme->GetPositionIndex(label) + 1;
}

} // namespace

void trelRequestPortWorker::GetNextRevisions()
{
    trelRevisionBody body;
    ReceiveBody(body);
    trelStringArray next;
    trelString proposed;
    const int code =
        m_dataManager.GetNextRevisions(body.document, body.revision, m_header.GetUser(), next, proposed).code();
    AnswerNextRevisions(m_socket.load(), code, next, proposed);
}

void trelRequestPortWorker::GetNextRevisionsUsingStatus()
{
    trelRevisionStatusBody body;
    ReceiveBody(body);
    trelStringArray next;
    trelString proposed;
    const int code =
        m_dataManager
            .GetNextRevisionsUsingStatus(body.document, body.revision, body.status, m_header.GetUser(), next, proposed)
            .code();
    AnswerNextRevisions(m_socket.load(), code, next, proposed);
}

void trelRequestPortWorker::GetRevisionLevel()
{
    trelRequestGetRevisionLevel request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseGetRevisionLevel response;
    try {
        response.SetRevLevel(RevisionLevel(request.GetRev()));
    } catch (const trelError& e) {
        response.SetError(e.GetCode(), e.GetMessage());
    }
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetRevSchemeInfo()
{
    trelRequestInfoNoParams request(106);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // Without a scheme nothing is defined: every flag stays 0.
    auto info = std::make_unique<trelRevSchemeInfo>();
    if (trelObjectManager* om = trel_GetObjectManager())
        if (const std::shared_ptr<trelRevManager> scheme = om->GetRevManager())
            scheme->GetRevSchemeInfo(*info);
    trelResponseInfoTempl<trelRevSchemeInfo> response;
    response.SetRecord(info.release(), true);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
