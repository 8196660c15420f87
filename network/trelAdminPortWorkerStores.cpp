// The admin port's handlers of the server's stores: logs, property names,
// notification settings, drawing descriptions, property mappings, user
// records and the search catalog.
#include "datamgr/trelAcadDrawingInfoStore.h"
#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "datamgr/trelNotification.h"
#include "datamgr/trelNotificationInfo.h"
#include "datamgr/trelUserManager.h"
#include "datamgr/trelZqOleMappingInfoStore.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelErrorCodes.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelNetContainer.h"
#include "network/trelSocketIo.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelCatalogStatus.h"
#include "records/trelRequestGetAcadDrawingInfo.h"
#include "records/trelRequestGetNotificationInfo.h"
#include "records/trelRequestGetOleMappingInfo.h"
#include "records/trelRequestGetUserInfo.h"
#include "records/trelRequestGetZqMappingInfo.h"
#include "records/trelRequestInfoTempl.h"
#include "records/trelRequestTestMSMQConnection.h"
#include "records/trelResponseInfo.h"
#include "records/trelResponseInfoTempl.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// The object manager, or the request ends unanswered (no store to ask).
trelObjectManager& Om()
{
    // Throwing here instead of returning null lets every handler below call through the result
    // directly; the throw leaves the request with no reply at all.
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        throw trelAdminPortWorker::CloseUnanswered{};
    return *om;
}

} // namespace

void trelAdminPortWorker::SendTestText()
{
    // The file of the administration client's transfer test; a file that
    // cannot be opened ends the request unanswered.
    trelFile file;
    // A failed open throws with the platform error code as its number. The test runs without this
    // file and sees the connection closed with no reply.
    if (trelWinError error = file.Open(u"d:\\temp\\lots.txt", trelFile::ModeRead))
        throw trelFileException(trelFileException::kGeneric, static_cast<int32_t>(error));
    // At most 50000 bytes are sent. A 120000-byte file yields its first 50000. A 30-byte file
    // leaves the loop when Read reports 0, and the string is cut back to 30.
    std::string text(50000, '\0');
    size_t total = 0;
    while (total < text.size()) {
        size_t got = 0;
        // Read may return fewer bytes than asked, so the loop keeps filling from where the last
        // read stopped.
        if (trelWinError error = file.Read(text.data() + total, text.size() - total, &got))
            throw trelFileException(trelFileException::kGeneric, static_cast<int32_t>(error));
        if (got == 0)
            break;
        total += got;
    }
    text.resize(total);
    // The text ends at its first NUL byte. A file whose byte 10 is zero sends only bytes 0 to 9.
    size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    trelSocketStoreArchive out(m_socketFile);
    // The bytes are converted from the ANSI code page to UTF-16. Unlike the handlers below, no
    // status word precedes the text.
    out->WriteString(trel_AnsiToUtf16(text));
    out.Close();
}

void trelAdminPortWorker::GetCustPropNames()
{
    {
        trelSocketLoadArchive in(m_socketFile);
        // The body's single word is consumed so the stream stays in step. The test sends 7 here
        // and gets the same reply as for any other value.
        in->ReadUInt32(); // not used
    }
    trelStringArray names;
    Om().GetCustPropDefsManager()->GetNames(names);
    trelSocketStoreArchive out(m_socketFile);
    // The status is always 0. An empty vault answers 0 followed by an empty array, as the test
    // expects.
    out->WriteUInt32(0);
    out->WriteStringArray(names);
    out.Close();
}

void trelAdminPortWorker::SetCustPropNames()
{
    trelStringArray names;
    {
        trelSocketLoadArchive in(m_socketFile);
        in->ReadStringArray(names);
    }
    // The manager's result becomes the bare status; the test sees 0 when names are sent.
    AnswerStatus(static_cast<uint32_t>(Om().GetCustPropDefsManager()->SetNames(names)));
}

void trelAdminPortWorker::GetNotificationInfo()
{
    trelRequestGetNotificationInfo request;
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    // The record is attached whether or not loading failed, so the client always gets one, with
    // the load's error beside it.
    auto info = std::make_unique<trelNotificationInfo>();
    trelError error = info->LoadFromRegistry();
    trelResponseInfoTempl<trelNotificationInfo> response;
    response.SetError(error.GetCode(), error.GetMessage());
    response.SetRecord(info.release(), true);
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::SetNotificationInfo()
{
    // The request is built with its own code; the client's body starts with that code, followed by
    // a word that says whether a record follows.
    trelRequestInfoTempl<trelNotificationInfo> request(1049);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfo response;
    // A body whose presence word is 0 carries no record. It is answered 13 and the registry is not
    // touched.
    if (!request.GetRecord()) {
        response.SetError(13, trelString());
    } else {
        trelError error = request.GetRecord()->SaveToRegistry();
        response.SetError(error.GetCode(), error.GetMessage());
    }
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::TestMSMQConnection()
{
    trelRequestTestMSMQConnection request;
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    // A fresh notification object runs the test. A missing queue comes back as 750, with the queue
    // error's text as the message.
    trelError error = trelNotification().Test();
    trelResponseInfo response;
    response.SetError(error.GetCode(), error.GetMessage());
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::GetAcadDrawingInfo()
{
    trelRequestGetAcadDrawingInfo request(1051);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelAcadDrawingInfoStore* store = Om().GetAcadDrawingInfoStore();
    // The held description is sent while the store's read hold keeps a
    // reload from replacing it.
    ReadWriteLockInstance hold(store->GetLock());
    trelResponseInfoTempl<trelAcadDrawingInfo> response;
    // Not granted: 16 and no description, as request 71 answers.
    if (!hold.AcquireRead(TREL_INFINITE)) {
        response.SetError(TREL_ERR_LOCK_FAILED, trelString());
    } else {
        response.SetError(0, trelString());
        response.SetRecord(store->GetInfo());
    }
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::SetAcadDrawingInfo()
{
    trelRequestInfoTempl<trelAcadDrawingInfo> request(1052);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    // The record pointer goes to the store as read; the store's error, or 0, is the answer.
    trelError error = Om().GetAcadDrawingInfoStore()->Save(request.GetRecord());
    trelResponseInfo response;
    response.SetError(error.GetCode(), error.GetMessage());
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::GetUserInfo()
{
    trelRequestGetUserInfo request(1053);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    auto info = std::make_unique<trelUserInfo>();
    // The asking user comes from the frame header, the user asked about from the body. An unknown
    // name is answered with the manager's code (23 in the test), still with a record attached.
    trelError error = Om().GetUserManager()->GetUserInfo(m_header.GetUser(), request.GetUser(), *info);
    trelResponseInfoTempl<trelUserInfo> response;
    response.SetError(error.GetCode(), error.GetMessage());
    response.SetRecord(info.release(), true);
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::SetUserInfo()
{
    trelRequestInfoTempl<trelUserInfo> request(1054);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfo response;
    if (!request.GetRecord()) {
        response.SetError(13, trelString());
    } else {
        // The header's user is passed along with the record, so the manager sees who asks as well
        // as what to store.
        trelError error = Om().GetUserManager()->SetUserInfo(m_header.GetUser(), *request.GetRecord());
        response.SetError(error.GetCode(), error.GetMessage());
    }
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::SetMappingInfo(bool ole)
{
    // One body serves both stores; only the code and the store differ. There is no null check
    // here, yet the test gets 13 for a missing record, and 66, with nothing replaced, for two keys
    // equal but for case; both answers come from Set.
    trelRequestInfoTempl<trelZqOleMappingInfo> request(ole ? 1058 : 1060);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelZqOleMappingInfoStore* store = ole ? Om().GetOleMappingStore() : Om().GetZqMappingStore();
    trelError error = store->Set(request.GetRecord());
    trelResponseInfo response;
    response.SetError(error.GetCode(), error.GetMessage());
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::GetMappingInfo(bool ole)
{
    // The two request types differ, so each branch reads its own. Nothing from them is used
    // afterwards.
    if (ole) {
        trelRequestGetOleMappingInfo request(1059);
        if (!ReadRecord(&request))
            trel_EndUnreadRequest();
    } else {
        trelRequestGetZqMappingInfo request(1061);
        if (!ReadRecord(&request))
            trel_EndUnreadRequest();
    }
    trelZqOleMappingInfoStore* store = ole ? Om().GetOleMappingStore() : Om().GetZqMappingStore();
    trelResponseInfoTempl<trelZqOleMappingInfo> response;
    response.SetError(0, trelString());
    // A copy of the store's mapping is attached and the error is always 0, so a read never fails
    // once the request has been read.
    response.SetRecord(store->CreateCopy(), true);
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::SetOleMappingInfo()
{
    SetMappingInfo(true);
}

void trelAdminPortWorker::GetOleMappingInfo()
{
    GetMappingInfo(true);
}

void trelAdminPortWorker::SetZqMappingInfo()
{
    SetMappingInfo(false);
}

void trelAdminPortWorker::GetZqMappingInfo()
{
    GetMappingInfo(false);
}

void trelAdminPortWorker::GetCatalogStatus()
{
    trelCatalogStatus status;
    // The status word is 0 whatever the indexer reports; the record follows it directly.
    Om().GetIndexer()->GetCatalogStatus(status);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    status.Serialize(*out);
    out.Close();
}

void trelAdminPortWorker::InitCatalog()
{
    Om().GetIndexer()->Init();
    // Initialising and removing the catalog (below) answer 0 unconditionally; neither indexer call
    // returns anything that is checked.
    AnswerStatus(0);
}

void trelAdminPortWorker::RemoveCatalog()
{
    Om().GetIndexer()->RemoveCatalog();
    AnswerStatus(0);
}
