// The request port's questions about one document: its information,
// summaries, revision lists, preview picture and viewer model, the password
// change, and the reference queries (tier by tier, where-used, loop check).
// Object forms are written as their class's Serialize writes them, with no
// object tag of their own.
#include "network/trelRequestPortWorker.h"

#include "datamgr/trelPreviewSections.h"
#include "foundation/trelStrings.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "network/trelSocketIo.h"
#include "records/trelDocumentInfo.h"
#include "records/trelDocumentSummary.h"
#include "records/trelItemInfoResponse.h"
#include "records/trelQVDRequestInfo.h"
#include "records/trelQVDResponseInfo.h"
#include "records/trelRequestGetDocumentSummary.h"
#include "records/trelRequestGetPreviewBitmap.h"
#include "records/trelRequestGetWhereUsed.h"
#include "records/trelResponseGetDocumentSummary.h"
#include "records/trelResponseGetPreviewBitmap.h"
#include "records/trelTierReferences.h"

#include <memory>
#include <vector>

void trelRequestPortWorker::GetDocumentInfo()
{
    trelNameBody body;
    ReceiveBody(body);
    trelDocumentInfo info;
    // The lookup uses the header's project. The usage detail is recorded only after the answer is
    // closed.
    const int code = m_dataManager.GetDocumentInfo(body.name, m_header.GetProject(), info).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        info.Serialize(*answer);
    answer.Close();
    SetUsageDetail(body.name);
}

void trelRequestPortWorker::GetDocumentSummary()
{
    trelRequestGetDocumentSummary request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelDocumentSummary summary;
    const int code =
        m_dataManager.GetDocumentSummary(request.GetName(), m_header.GetProject(), m_header.GetUser(), summary).code();
    trelResponseGetDocumentSummary response;
    // The response is sent even when the code is non-zero, carrying the summary as the data
    // manager left it.
    response.SetError(code, trelString());
    response.SetInfo(&summary, false);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetPreviewBitmapRecord()
{
    trelRequestGetPreviewBitmap request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    int32_t kind = 0, size = 0;
    std::vector<uint8_t> data;
    const int code = m_dataManager
                         .GetPreviewBitmap(request.GetDoc(), request.GetRev(), request.GetConfig(),
                                           m_header.GetProject(), kind, size, data)
                         .code();
    trelResponseGetPreviewBitmap response;
    response.SetError(code, trelString());
    response.SetPreviewType(kind);
    response.SetData(std::string(data.begin(), data.end()));
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetExistingRevisions()
{
    trelNameBody body;
    ReceiveBody(body);
    trelStringArray revisions;
    const int code = m_dataManager.GetExistingRevisions(body.name, m_header.GetProject(), revisions).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        answer->WriteStringArray(revisions);
    answer.Close();
}

void trelRequestPortWorker::GetExistingRevisions2()
{
    trelNameBody body;
    ReceiveBody(body);
    trelStringArray revisions;
    std::vector<uint16_t> archived;
    // The archived values follow the labels as a count taken from their own vector, then one
    // UInt16 each.
    const int code = m_dataManager.GetExistingRevisions2(body.name, m_header.GetProject(), revisions, archived).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0) {
        answer->WriteStringArray(revisions);
        answer->WriteCount(archived.size());
        for (uint16_t value : archived)
            answer->WriteUInt16(value);
    }
    answer.Close();
}

void trelRequestPortWorker::ChangePassword()
{
    trelPasswordBody body;
    ReceiveBody(body);
    const int code = m_dataManager.ChangePassword(m_header.GetUser(), body.oldPassword, body.newPassword).code();
    trelRawAnswer::Status(m_socket.load(), code);
}

void trelRequestPortWorker::GetDocumentRevisions()
{
    trelRevisionListBody body;
    ReceiveBody(body);
    trelStringArray revisions;
    std::vector<int32_t> times;
    const int code =
        m_dataManager.GetDocumentRevisions(body.document, m_header.GetProject(), revisions, body.withTimes != 0, times)
            .code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0) {
        answer->WriteStringArray(revisions);
        // One modified time per label, no count.
        if (body.withTimes != 0 && !revisions.empty())
            for (int32_t time : times)
                answer->WriteInt32(time);
    }
    answer.Close();
}

void trelRequestPortWorker::CheckForCircularReference()
{
    trelDocumentPairBody body;
    ReceiveBody(body);
    int flag = 0;
    const int code = m_dataManager.CheckForCircularReference(body.first, body.second, flag);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    // The flag is written only on 0; any other code goes alone.
    if (code == 0)
        answer->WriteInt32(flag);
    answer.Close();
}

void trelRequestPortWorker::GetDocumentSummaries()
{
    trelDocumentListBody body;
    ReceiveBody(body);
    // The first code that is not 0 is the whole answer.
    std::vector<trelDocumentSummary> summaries(body.documents.size());
    int code = 0;
    for (size_t i = 0; i < body.documents.size() && code == 0; ++i) {
        trelString name = body.documents[i];
        // Names are trimmed before the lookup, so surrounding spaces in a request still find the
        // document.
        trel_Trim(name);
        code = m_dataManager.GetDocumentSummary(name, m_header.GetProject(), m_header.GetUser(), summaries[i]).code();
    }
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    // An empty list gives code 0 with nothing after it.
    if (code == 0)
        for (trelDocumentSummary& summary : summaries)
            summary.Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetQVDData()
{
    trelQVDRequestInfo request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    std::unique_ptr<trelQVDResponseInfo> response(m_dataManager.GetQVDData(request));
    // When the data manager returns no response, nothing at all is sent for this request.
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetQVDData2()
{
    trelQVDRequestInfo2 request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    std::unique_ptr<trelQVDResponseInfo2> response(m_dataManager.GetQVDData2(request));
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetReferencesAsUsed()
{
    trelTierReferencesBody body;
    ReceiveBody(body);
    trelTierReferences refs;
    // This differs from GetReferencesWithLatest only in the data manager call. Both pass the
    // body's drawing and attachment flags as booleans.
    const int code = m_dataManager
                         .GetReferencesAsUsed2(body.document, body.revision, m_header.GetProject(), m_header.GetUser(),
                                               body.includeDrawings != 0, body.includeAttachments != 0, refs)
                         .code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        refs.Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetReferencesWithLatest()
{
    trelTierReferencesBody body;
    ReceiveBody(body);
    trelTierReferences refs;
    const int code =
        m_dataManager
            .GetReferencesWithLatest2(body.document, body.revision, m_header.GetProject(), m_header.GetUser(),
                                      body.includeDrawings != 0, body.includeAttachments != 0, refs)
            .code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        refs.Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetWhereUsedInfo()
{
    trelRequestGetWhereUsed request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    std::unique_ptr<trelItemInfoResponse> response(
        m_dataManager.GetWhereUsedInfo(request.GetDoc(), request.GetRev(), request.GetProject(), m_header.GetUser()));
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetPreviewBitmap()
{
    trelPreviewBody body;
    ReceiveBody(body);
    int32_t kind = 0, size = 0;
    std::vector<uint8_t> data;
    const int code =
        m_dataManager
            .GetPreviewBitmap(body.document, body.revision, body.configuration, m_header.GetProject(), kind, size, data)
            .code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    // The payload is sent only on 0 with a kind in TREL_PREVIEW_DIB..TREL_PREVIEW_PNG, a non-empty
    // buffer and 0 < size <= buffer length. For example, size 100 with 120 bytes sends the kind,
    // 100 and the first 100 bytes, while size 130 sends 0.
    if (code == 0 && kind >= TREL_PREVIEW_DIB && kind <= TREL_PREVIEW_PNG && !data.empty() && size > 0 &&
        static_cast<size_t>(size) <= data.size()) {
        answer->WriteInt32(kind);
        answer->WriteInt32(size);
        answer->Write(data.data(), static_cast<size_t>(size));
    } else {
        // A single 0 follows the code both on failure and on a result that fails the checks.
        answer->WriteInt32(0);
    }
    answer.Close();
}
