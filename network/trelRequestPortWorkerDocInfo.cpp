// The request port's document information and property-definition
// handlers (message style): the whole record of a document (60), one
// revision's record (92), the record without the read-access check (113)
// and the custom-property definitions (65). The data manager takes the
// server lock for reading while it fills a record.
#include "network/trelRequestPortWorker.h"
#include "network/trelSocketIo.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "lifecycle/trelRequestGetCustPropInfo.h"
#include "lifecycle/trelResponseGetCustPropInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelRequestDocumentInfo.h"
#include "records/trelRequestDocumentRevInfo.h"
#include "records/trelRequestGetDocAccessInfo.h"
#include "records/trelResponseInfoTempl.h"
#include "server/trelObjectManager.h"

#include <memory>

// Reads the request record and hands it, with the header's user and client type, to the data
// manager. The final false is the one difference from GetDocAccessInfo, which passes true for the
// same call. A record that cannot be read ends the request through trel_EndUnreadRequest before
// anything is asked.
void trelRequestPortWorker::GetDocumentInfo2()
{
    trelRequestDocumentInfo request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    std::unique_ptr<trelDocumentInfo2> response(
        m_dataManager.GetDocumentInfo2(request, m_header.GetUser(), m_header.GetClientType(), false));
    if (!SendRecord(response.get()))
        trel_EndFailedSend();
    // The usage log records the document name the client asked about.
    SetUsageDetail(request.m_strDoc);
}

void trelRequestPortWorker::GetDocRevInfo()
{
    trelRequestDocumentRevInfo request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelDocRevInfo2 record;
    // The code comes back separately from the record. It is sent inside the response whatever its
    // value, so a refused request still answers with the record as it stands.
    const int code = m_dataManager.GetDocRevInfo2(request, m_header.GetUser(), m_header.GetClientType(), record);
    trelResponseInfoTempl<trelDocRevInfo2> response;
    response.SetError(code, trelString());
    // The response only points at the local record, so the record has to stay alive until
    // SendRecord has written it.
    response.SetRecord(&record);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetDocAccessInfo()
{
    trelRequestGetDocAccessInfo access;
    if (!ReceiveRecord(&access))
        trel_EndUnreadRequest();
    trelRequestDocumentInfo request;
    // Only the document name is carried over from the access record. Every other field of the
    // document request keeps its default.
    request.m_strDoc = access.GetDoc();
    std::unique_ptr<trelDocumentInfo2> response(
        m_dataManager.GetDocumentInfo2(request, m_header.GetUser(), m_header.GetClientType(), true));
    if (!SendRecord(response.get()))
        trel_EndFailedSend();
    SetUsageDetail(access.GetDoc());
}

void trelRequestPortWorker::GetCustPropInfo()
{
    trelRequestGetCustPropInfo request(trelRequestGetCustPropInfo::kRequestPortCode);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager there are no definitions to read. Throwing NothingToAsk leaves the
    // handler before any response is built.
    if (!om)
        throw NothingToAsk{}; // no definitions to read
    trelResponseGetCustPropInfo response;
    // The definitions manager fills the response's info in place, and its return value becomes the
    // response's error code.
    response.SetError(om->GetCustPropDefsManager()->GetCustPropInfo(response.GetInfo()), trelString());
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
