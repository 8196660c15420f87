// The request port's status handlers (message style): the status
// definition (66), set statuses (67), the status of a revision (82),
// validate statuses for several documents (104) and the statuses several
// documents may take (105). Each relies on the locks its operation takes.
#include "network/trelRequestPortWorker.h"
#include "network/trelSocketIo.h"

#include "foundation/trelErrorCodes.h"
#include "lifecycle/trelArrayValidStatuses.h"
#include "lifecycle/trelRequestArrayValidStatuses.h"
#include "lifecycle/trelRequestArrayValidateStatusValue.h"
#include "lifecycle/trelRequestGetDocStatus.h"
#include "lifecycle/trelRequestGetStatusInfo.h"
#include "lifecycle/trelRequestSetStatusSet.h"
#include "lifecycle/trelResponseArrayValidateStatusValue.h"
#include "lifecycle/trelResponseGetDocStatus.h"
#include "lifecycle/trelResponseGetStatusInfo.h"
#include "lifecycle/trelResponseSetStatusSet.h"
#include "lifecycle/trelSetDocStatus.h"
#include "lifecycle/trelStatusInfo.h"
#include "lifecycle/trelStatusManager.h"
#include "records/trelResponseInfoTempl.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// The status manager, or the request ends unanswered (there is none to
// ask before the object manager is installed).
trelStatusManager& Statuses()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        throw trelRequestPortWorker::NothingToAsk{};
    return *om->GetStatusManager();
}

} // namespace

void trelRequestPortWorker::SetStatusSet()
{
    trelRequestSetStatusSet request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelSetDocStatus operation;
    std::unique_ptr<trelResponseSetStatusSet> response =
        operation.Execute(&request, m_header.GetUser(), trelSetDocStatus::kReasonRequest);
    // No response: nothing is sent, as before.
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetDocStatus()
{
    trelRequestGetDocStatus request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelString status;
    bool isNew = false;
    // This answer has no room for an error: the status and the flag say it.
    (void)Statuses().GetDocStatus(request.GetDoc(), request.GetRev(), status, isNew);
    trelResponseGetDocStatus response;
    response.SetStatus(status);
    response.SetIsNewDocStatus(isNew);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::ValidateStatusValues()
{
    trelRequestArrayValidateStatusValue request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelStatusManager& statuses = Statuses();
    const trelStringArray& documents = request.GetDocs();
    const trelStringArray& values = request.GetStatuses();
    trelResponseArrayValidateStatusValue response;
    for (size_t i = 0; i < documents.size(); ++i) {
        // One answer per document; a document sent without a status has
        // nothing to validate.
        if (i >= values.size())
            response.AddError(trelError(TREL_ERR_INVALID_INPUT));
        else
            response.AddError(statuses.ValidateStatusValue(documents[i], u"", values[i], m_header.GetUser()));
    }
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetValidStatuses()
{
    trelRequestArrayValidStatuses request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelStatusManager& statuses = Statuses();
    const trelStringArray& documents = request.GetDocs();
    trelArrayValidStatuses lists;
    (void)lists.SetSize(static_cast<int>(documents.size())); // none for an empty request
    for (size_t i = 0; i < documents.size(); ++i) {
        // A document's own error is not sent: its list stays as the
        // operation left it.
        (void)statuses.GetValidStatuses(documents[i], m_header.GetUser(), *lists.GetAt(static_cast<int>(i)));
    }
    trelResponseInfoTempl<trelArrayValidStatuses> response;
    response.SetRecord(&lists);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetStatusInfo()
{
    trelRequestGetStatusInfo request(trelRequestGetStatusInfo::kRequestPortCode);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    auto info = std::make_unique<trelStatusInfo>();
    const trelError error = Statuses().GetStatusInfo(info.get());
    trelResponseGetStatusInfo response;
    response.SetError(error.GetCode(), error.GetMessage());
    response.SetRecord(info.release(), true);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
