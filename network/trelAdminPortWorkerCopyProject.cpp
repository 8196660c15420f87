// The admin port's copy of documents (1064). It answers success before the
// copy starts; the client follows the copy through the vault status record
// (request 85 of the request port) and the vault's later state. The
// connection stays open, and the vault lock held for writing, until the
// copy has finished.
#include "foundation/trelLog.h"
#include "lifecycle/trelCopyProject.h"
#include "lifecycle/trelCopyProjectInfo.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelSocketIo.h"
#include "records/trelRequestInfoTempl.h"
#include "records/trelResponseInfo.h"

void trelAdminPortWorker::CopyProject()
{
    trelRequestInfoTempl<trelCopyProjectInfo> request(1064);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfo response;
    response.SetError(0, trelString());
    if (!WriteRecord(&response))
        trel_EndFailedSend();
    trelCopyProject operation;
    if (!operation.Execute(request.GetRecord()))
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::CopyProject() -- The copy of user %s left at least one document "
                        u"uncopied: its check-in failed.",
                        m_header.GetUser());
}
