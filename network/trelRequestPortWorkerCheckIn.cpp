// The request port's check-in (61, message style): the check-in record, then
// the check-in's answer. The record's User is replaced by the header's
// authenticated user before the check-in runs: the owner, the rights and the
// history name are those of whoever logged in, never a name the client
// wrote into the record.
#include "network/trelRequestPortWorker.h"
#include "network/trelSocketIo.h"

#include "lifecycle/trelCheckIn2.h"
#include "records/trelCheckInInfo.h"
#include "records/trelResponseCheckInInfo.h"

#include <memory>

void trelRequestPortWorker::CheckIn()
{
    trelCheckInInfo request;
    request.m_nModTime = -1;
    request.m_nCreateTime = -1;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    request.m_strUser = m_header.GetUser();
    request.m_nCheckInKind = trelCheckInInfo::kCheckIn;
    trelCheckIn2 operation;
    std::unique_ptr<trelResponseCheckInInfo> response = operation.Execute(&request);
    if (!SendRecord(response.get()))
        trel_EndFailedSend();
    SetUsageDetail(request);
}
