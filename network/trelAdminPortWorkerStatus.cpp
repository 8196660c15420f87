// The admin port's status-definition handlers: store a new definition
// (1046) and read the live one (1047). Both run under the vault lock that
// the worker holds for writing; the status manager's own lock comes after
// it.
#include "lifecycle/trelRequestGetStatusInfo.h"
#include "lifecycle/trelRequestSetStatusInfo.h"
#include "lifecycle/trelResponseGetStatusInfo.h"
#include "lifecycle/trelResponseSetStatusInfo.h"
#include "lifecycle/trelStatusInfo.h"
#include "lifecycle/trelStatusManager.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelSocketIo.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// The status manager, or the request ends unanswered (no manager to ask).
trelStatusManager& Statuses()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        throw trelAdminPortWorker::CloseUnanswered{};
    return *om->GetStatusManager();
}

} // namespace

void trelAdminPortWorker::SetStatusInfo()
{
    trelRequestSetStatusInfo request;
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    // A request without a definition is answered 1 by the manager.
    const trelError error = Statuses().SetStatusInfo(request.GetRecord());
    trelResponseSetStatusInfo response;
    response.SetError(error.GetCode(), error.GetMessage());
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::GetStatusInfo()
{
    trelRequestGetStatusInfo request(trelRequestGetStatusInfo::kAdminPortCode);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    auto info = std::make_unique<trelStatusInfo>();
    const trelError error = Statuses().GetStatusInfo(info.get());
    trelResponseGetStatusInfo response;
    response.SetError(error.GetCode(), error.GetMessage());
    response.SetRecord(info.release(), true);
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}
