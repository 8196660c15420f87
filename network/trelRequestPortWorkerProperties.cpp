// The request port's property requests (raw style, and 79 in message style)
// and the revision bumps.
#include "network/trelRequestPortWorker.h"

#include "foundation/ReadWriteLock.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelStringSet.h"
#include "network/trelPropertyBodies.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "network/trelSocketIo.h"
#include "records/trelDocumentSummary.h"
#include "records/trelPropertyData.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestGetPropertyInfo.h"
#include "records/trelResponseInfoTempl.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <vector>

void trelRequestPortWorker::GetPropertiesDefData()
{
    trelRevisionBody body;
    ReceiveBody(body);
    int code = 0;
    std::unique_ptr<trelFileData> table(
        m_dataManager.GetPropertiesDefData(body.document, body.revision, m_header.GetProject(), code));
    trelRawAnswer answer(m_socket.load());
    // Raw style writes the code first, then the payload, and Close ends the answer.
    answer->WriteInt32(code);
    if (code == 0 && table)
        table->Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetStoredFileProperty()
{
    trelCustomPropertyBody body;
    ReceiveBody(body);
    trelString value;
    // A property the file lacks is the empty value with code 0.
    const int code =
        m_dataManager.GetCustomProperty(body.document, body.revision, m_header.GetProject(), body.property, value)
            .code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        answer->WriteString(value);
    answer.Close();
}

void trelRequestPortWorker::GetStoredFilePropertyNames()
{
    trelRevisionBody body;
    ReceiveBody(body);
    trelStringArray names;
    // This call takes no project from the header, unlike the single-property lookup above.
    const int code = m_dataManager.GetCustomPropertyNames(u"", body.document, body.revision, names).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        answer->WriteStringArray(names);
    answer.Close();
}

void trelRequestPortWorker::GetDocumentSummaryWithProperties()
{
    trelRevisionBody body;
    ReceiveBody(body);
    trelDocumentSummary summary;
    // The summary depends on the header's user and client type as well as on the document and
    // revision.
    const int code = m_dataManager.GetDocProperties2(body.document, body.revision, m_header.GetUser(),
                                                     m_header.GetClientType(), summary);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        summary.Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetDocumentsProperties()
{
    trelDocumentListBody body;
    ReceiveBody(body);
    // TREL_ERR_LOCKED stays the answer both when there is no object manager and when the read lock
    // is not acquired. In that case no table is fetched.
    int32_t status = TREL_ERR_LOCKED;
    std::vector<std::unique_ptr<trelPropertyData>> tables;
    if (trelObjectManager* om = trel_GetObjectManager()) {
        ReadWriteLockInstance lock(om->GetServerLock());
        // The lock object lives to the end of this block, so every table is fetched under the same
        // read acquisition.
        if (lock.AcquireRead()) {
            status = 0;
            tables.reserve(body.documents.size());
            for (size_t i = 0; i < body.documents.size(); ++i) {
                // A document without a list still gets one, empty, so that
                // the answer holds exactly one table per document.
                std::unique_ptr<trelPropertyData> table(
                    m_dataManager.GetDocProperties(body.documents[i], body.RevisionAt(i), u""));
                tables.push_back(table ? std::move(table) : std::make_unique<trelPropertyData>());
            }
        }
    }
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(status);
    // On any non-zero status, only the status is written, with no tables.
    if (status == 0)
        for (const auto& table : tables)
            table->Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetPropertyValues()
{
    trelPropertyValuesBody body;
    ReceiveBody(body);
    std::vector<trelStringArray> values;
    // The rows are written back to back with no count before them, one string array per requested
    // document.
    const int code = m_dataManager.GetPropertyValues(body.documents, body.revisions, body.names, values);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        for (const trelStringArray& row : values)
            answer->WriteStringArray(row);
    answer.Close();
}

void trelRequestPortWorker::SetDocProperties()
{
    trelSetPropertiesBody body;
    ReceiveBody(body);
    const int code = m_dataManager.SetDocProperties(body.document, body.revision, body.configuration,
                                                    m_header.GetUser(), body.note, body.names, body.values);
    // The header's user, not a field of the body, is what the data manager gets as the one making
    // the change. The answer is a bare status.
    trelRawAnswer::Status(m_socket.load(), code);
}

void trelRequestPortWorker::GetPropertyInfo()
{
    trelRequestGetPropertyInfo request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfoTempl<trelPropertyInfo> response;
    auto* properties = new trelPropertyInfo;
    // The data manager fills properties after they are attached to the response, so the record
    // sent carries that fill.
    response.SetRecord(properties, true);
    const trelError error =
        m_dataManager.GetPropertyInfo(request.GetDoc(), request.GetRev(), request.GetConfig(), *properties);
    // Only the error code is set, with an empty text; the record goes out whatever the code.
    response.SetError(error.GetCode(), trelString());
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::BumpRevision()
{
    trelBumpBody body;
    ReceiveBody(body);
    trelStringSet bumped(false, 11);
    const int code =
        m_dataManager.BumpDocumentRevision(body.document, body.revision, body.note, m_header.GetUser(), false, bumped);
    trelRawAnswer::Status(m_socket.load(), code);
    SetUsageDetail(body.document);
}

void trelRequestPortWorker::BumpRevisions()
{
    trelArrayBumpBody body;
    ReceiveBody(body);
    const int code =
        m_dataManager.ArrayBumpDocumentRevision(body.documents, body.automatic != 0, body.updateReferences != 0,
                                                body.unused != 0, body.revision, body.note, m_header.GetUser());
    trelRawAnswer::Status(m_socket.load(), code);
}

void trelRequestPortWorker::GetBumpRevisions()
{
    trelNameListBody body;
    ReceiveBody(body);
    trelStringArray revisions;
    const int code = m_dataManager.ArrayGetBumpRevision(body.names, revisions);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    // The revisions are also sent with TREL_ERR_NOT_ALL_DONE, so the client gets one revision per
    // name even when some are missing. Any other code goes alone.
    if (code == 0 || code == TREL_ERR_NOT_ALL_DONE)
        answer->WriteStringArray(revisions);
    answer.Close();
}
