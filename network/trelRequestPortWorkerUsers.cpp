// The request port's handlers of users, groups and the vault's definitions:
// user names (raw style), custom-property names (raw style), a user's record
// read and stored, a group's members, the drawings' title-block settings and
// the two property-name mappings (message style).
#include "network/trelRequestPortWorker.h"

#include "datamgr/trelAcadDrawingInfo.h"
#include "datamgr/trelUserManager.h"
#include "datamgr/trelZqOleMappingInfo.h"
#include "foundation/trelErrorCodes.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "network/trelSocketIo.h"
#include "platform/trelCaseFold.h"
#include "records/trelRequestGetAcadDrawingInfo.h"
#include "records/trelRequestGetGroupUsers.h"
#include "records/trelRequestGetOleMappingInfo.h"
#include "records/trelRequestGetUserInfo.h"
#include "records/trelRequestGetZqMappingInfo.h"
#include "records/trelRequestInfoTempl.h"
#include "records/trelResponseGetGroupUsers.h"
#include "records/trelResponseInfo.h"
#include "records/trelResponseInfoTempl.h"
#include "records/trelUserInfo.h"
#include "server/trelObjectManager.h"

void trelRequestPortWorker::GetUserNames()
{
    trelIgnoredValueBody body;
    ReceiveBody(body);
    trelStringArray names;
    const int code = m_dataManager.GetUserNames(names);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    // The names follow only a zero code, so on failure the answer is the code alone and a reader
    // must check the status before expecting the array.
    if (code == 0)
        answer->WriteStringArray(names);
    answer.Close();
}

void trelRequestPortWorker::GetCustomPropertyNames()
{
    trelIgnoredValueBody body;
    ReceiveBody(body);
    trelStringArray names;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetCustPropDefsManager()->GetNames(names);
    trelRawAnswer answer(m_socket.load());
    // The status is 0 even without an object manager; the client then gets an empty array.
    answer->WriteInt32(0);
    answer->WriteStringArray(names);
    answer.Close();
}

// The asker from the header and the requested name both go to the user manager, so the manager can
// decide what the asker may see. The lookup's result is dropped: the response carries whatever
// info then holds, with no error set from the lookup, and the same happens when no object manager
// exists.
void trelRequestPortWorker::GetUserInfo()
{
    trelRequestGetUserInfo request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelUserInfo info;
    if (trelObjectManager* om = trel_GetObjectManager())
        (void)om->GetUserManager()->GetUserInfo(m_header.GetUser(), request.GetUser(), info); // not passed on
    trelResponseInfoTempl<trelUserInfo> response;
    response.SetRecord(&info);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::SetUserInfo()
{
    trelRequestInfoTempl<trelUserInfo> request(48);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // The code stays at invalid input when the request carried no record or no object manager
    // exists.
    int32_t code = TREL_ERR_INVALID_INPUT;
    const trelUserInfo* info = request.GetRecord();
    trelObjectManager* om = trel_GetObjectManager();
    if (info && om) {
        const trelString& user = m_header.GetUser();
        // One's own record matches case-insensitively, so "bob" may store a record named "BOB";
        // any other name needs an administrator, else the answer is the no-right error.
        if (trel_EqualsNoCase(info->GetUserName(), user) || om->IsAdmin(user))
            code = om->GetUserManager()->SetUserInfo(user, *info).GetCode();
        else
            code = TREL_ERR_NO_RIGHT;
    }
    trelResponseInfo response;
    response.SetError(code, trelString());
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetGroupUsers()
{
    trelRequestGetGroupUsers request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelStringArray users, groups;
    const trelError error = m_dataManager.GetGroupUsers(request.GetGroupName(), users, groups);
    trelResponseGetGroupUsers response;
    response.SetError(error.GetCode(), error.GetMessage());
    // Both lists always travel; after an error they are empty.
    response.SetUsers(users);
    response.SetGroups(groups);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetAcadDrawingInfo()
{
    trelRequestGetAcadDrawingInfo request(71);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfoTempl<trelAcadDrawingInfo> response;
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager the response goes out with the lock error and no record.
    if (!om) {
        response.SetError(TREL_ERR_LOCK_FAILED, trelString());
        if (!SendRecord(&response))
            trel_EndFailedSend();
        return;
    }
    trelAcadDrawingInfoStore* store = om->GetAcadDrawingInfoStore();
    // The description is the store's own: it is written while the store's
    // read hold keeps a reload away.
    ReadWriteLockInstance hold(store->GetLock());
    if (!hold.AcquireRead())
        response.SetError(TREL_ERR_LOCK_FAILED, trelString());
    else
        response.SetRecord(store->GetInfo());
    // The send runs while hold still holds the read lock, since hold lives to the end of the
    // method, so the store's description cannot be reloaded while it is written.
    if (!SendRecord(&response))
        trel_EndFailedSend();
    // The record is the store's own object, so it is taken out of the response again before the
    // response goes out of scope.
    response.SetRecord(nullptr);
}

namespace {

// A copy of a mapping store in the response; 16 (and no copy) when the
// store's lock was not granted.
void FillMapping(trelResponseInfoTempl<trelZqOleMappingInfo>& response, trelZqOleMappingInfoStore* store)
{
    // A null store, from a missing object manager, ends on the same lock error as a refused copy.
    trelZqOleMappingInfo* copy = store ? store->CreateCopy() : nullptr;
    if (!copy)
        response.SetError(TREL_ERR_LOCK_FAILED, trelString());
    // The flag is true here, and not for the drawing settings, because the record is a fresh copy
    // and not the store's own; on failure a null record is set with it.
    response.SetRecord(copy, true);
}

} // namespace

void trelRequestPortWorker::GetZqMappingInfo()
{
    trelRequestGetZqMappingInfo request(77);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfoTempl<trelZqOleMappingInfo> response;
    trelObjectManager* om = trel_GetObjectManager();
    // Both mapping requests share FillMapping and differ only in the store they name.
    FillMapping(response, om ? om->GetZqMappingStore() : nullptr);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetOleMappingInfo()
{
    trelRequestGetOleMappingInfo request(78);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseInfoTempl<trelZqOleMappingInfo> response;
    trelObjectManager* om = trel_GetObjectManager();
    // The mapping store is the only difference from the handler above; a missing object manager
    // again yields the lock error and no copy.
    FillMapping(response, om ? om->GetOleMappingStore() : nullptr);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
