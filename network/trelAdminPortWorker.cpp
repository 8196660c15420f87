// The admin port's worker.
#include "network/trelAdminPortWorker.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelUserManager.h"
#include "foundation/XMLStore.h"
#include "foundation/trelCrashHandler.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelRepeatedLogLines.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelVaultChangeHold.h"
#include "network/trelNetContainer.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "network/trelCodeTable.h"
#include "network/trelLoginThrottle.h"
#include "network/trelNetAccess.h"
#include "network/trelRequestBodyLimits.h"
#include "network/trelSocketIo.h"
#include "platform/trelCaseFold.h"
#include "records/trelServerInfo.h"
#include "records/trelVaultStartupInfo.h"
#include "server/EventLog.h"
#include "server/trelObjectManager.h"

#include <algorithm>
#include <new>

namespace {

// Milliseconds Admit waits for the administration mutex before answering
// TREL_ERR_ADMIN_LOCK_TIMEOUT. It is atomic because SetAdminLockWaitForTests can store a new value
// while workers on other threads read it.
std::atomic<uint32_t> g_adminLockWaitMs{TREL_ADMIN_PORT_LOCK_WAIT_MS};

// Releases the administration mutex on every way out of admission.
class MutexHold {
public:
    // Takes a mutex the caller has already locked and does not lock it again. A null pointer makes
    // the hold do nothing.
    explicit MutexHold(trelMutex* mutex) : m_pMutex(mutex) {}
    ~MutexHold() { Release(); }
    // Clears the pointer after unlocking, so an explicit Release followed by the destructor
    // unlocks only once.
    void Release()
    {
        if (m_pMutex)
            m_pMutex->Unlock();
        m_pMutex = nullptr;
    }

private:
    trelMutex* m_pMutex;
};

} // namespace

void trelAdminPortWorker::SetAdminLockWaitForTests(uint32_t milliseconds)
{
    // Admit loads the value at the moment it calls Lock, so only admissions that reach that call
    // afterwards use the new wait.
    g_adminLockWaitMs.store(milliseconds);
}

// The worker owns the socket from here on. CloseConnection closes it, at the end of InitInstance
// or in the destructor, whichever runs first.
trelAdminPortWorker::trelAdminPortWorker(trelSocketHandle s) : m_socket(s) {}

trelAdminPortWorker::~trelAdminPortWorker()
{
    // A worker whose thread never ran still owns its connection.
    CloseConnection();
}

void trelAdminPortWorker::CloseConnection()
{
    // Detaches the socket file first, so it no longer refers to a handle that is about to be
    // closed.
    m_socketFile.DetachSocket();
    if (m_socket != TREL_INVALID_SOCKET)
        trel_CloseServerSocket(m_socket);
    // Marks the socket invalid, so a second call closes nothing. InitInstance calls this several
    // times, and the destructor calls it again.
    m_socket = TREL_INVALID_SOCKET;
}

// Returns true for a record that was read. Returns false for one left unread, with the reason
// kept. Throws trelUnreadRequest for a record too long or beyond the body budget, after logging
// it. A null record returns false without touching the socket or the stored reason.
bool trelAdminPortWorker::ReadRecord(XMLObj* record)
{
    if (!record)
        return false;
    XMLStoreBudget& budget = XMLStoreBudget::ForReceivedBodies();
    // Takes part of the shared body budget for this record. The log line below reports the
    // budget's bytes in use when a record cannot fit.
    trelReceivedRecord got = trel_ReceiveRecord(m_socket, *record, trelRequestBodyLimits::kAdminRecord, budget);
    // The reservation is kept whatever the outcome. It is freed only when InitInstance clears
    // m_bodyReservations after the request ends.
    m_bodyReservations.push_back(std::move(got.reservation));
    switch (got.outcome) {
    case trelReceivedRecord::Outcome::kRead:
        return true;
    case trelReceivedRecord::Outcome::kTooLong:
    case trelReceivedRecord::Outcome::kNoBudget:
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker: request %d of user %s announced a record of %d bytes that cannot be "
                        u"read (limit %d bytes, %u bytes of bodies being received); the connection is closed.",
                        m_header.GetRequestCode(), m_header.GetUser(), got.announced,
                        static_cast<int32_t>(trelRequestBodyLimits::kAdminRecord),
                        static_cast<uint32_t>(budget.GetInUse()));
        // Logged: the request ends unanswered.
        m_strUnreadReason.clear();
        // Thrown with an empty reason, so the trelUnreadRequest handler in InitInstance does not
        // log this request a second time.
        throw trelUnreadRequest{};
    case trelReceivedRecord::Outcome::kUnread:
        break;
    }
    // Kept for the trelUnreadRequest handler in InitInstance, which names this reason in its log
    // line.
    m_strUnreadReason = std::move(got.reason);
    return false;
}

bool trelAdminPortWorker::WriteRecord(XMLObj* record)
{
    // A null record is reported as a failed write and nothing is sent.
    return record && trel_SendRecord(m_socket, *record);
}

// Sends a single 32-bit status through an archive on the socket file. For handlers that have
// nothing else to return, this status is the whole answer.
void trelAdminPortWorker::AnswerStatus(uint32_t status)
{
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(status);
    out.Close();
}

// Takes the server lock through the caller's guard, for the caller: a hold
// handed across functions, which the lock checks cannot follow.
int32_t trelAdminPortWorker::Admit(bool& mutexHeld, ReadWriteLockInstance& vaultLock) TREL_NO_THREAD_SAFETY_ANALYSIS
{
    // Version checks come first. A client of another major version is refused before the throttle,
    // the mutex or the password are touched.
    int clientMajor = trelVersion::GetMajorVersion(static_cast<uint32_t>(m_header.GetClientBuild()));
    int serverMajor = trelVersion().GetCurrentMajorVersion();
    if (clientMajor < serverMajor)
        return TREL_ERR_CLIENT_OLDER;
    if (clientMajor > serverMajor)
        return TREL_ERR_CLIENT_NEWER;
    // A client type of 0 is refused with status 14, also before any throttling.
    if (m_header.GetClientType() == 0)
        return 14;
    trelObjectManager* om = trel_GetObjectManager();
    // A throttled address waits here, before the mutex, holding nothing.
    trelLoginThrottle& throttle = trelLoginThrottle::Instance();
    // A refused address gets no status at all. The CloseUnanswered handler in InitInstance just
    // drops the connection.
    trelLoginThrottle::Login login = throttle.Begin(m_strPeer);
    if (!login.IsAdmitted())
        throw CloseUnanswered{};
    // Waits out the throttle's delay while holding no lock. When there is no object manager, no
    // shutdown event is passed.
    throttle.Wait(login, om ? &om->m_shutdownEvent : nullptr);
    // A missing object manager is answered the same way as a lock that was not obtained within
    // g_adminLockWaitMs.
    if (!om || !om->m_adminPortLock.Lock(g_adminLockWaitMs.load()))
        return TREL_ERR_ADMIN_LOCK_TIMEOUT;
    // Tells the caller that the mutex was taken. MutexHold below still releases it whenever Admit
    // returns.
    mutexHeld = true;
    // The administration mutex covers only the checks from here to the end of Admit, on every
    // return path. It does not cover the request's handler.
    MutexHold hold(&om->m_adminPortLock);
    if (!trel_NetIsAdmin(m_header.GetUser())) {
        // A user who is not an administrator is recorded with the throttle as a failed login, with
        // status 1005, before the password is checked.
        throttle.Finish(login, m_header.GetUser(), 1005, u"admin");
        return 1005;
    }
    int32_t code = trel_NetAuthenticate(m_header.GetUser(), m_header.GetPassword());
    // The throttle learns the result of every authentication, so both successful and failed logins
    // count toward its next decision.
    throttle.Finish(login, m_header.GetUser(), code, u"admin");
    if (code != 0)
        return code;
    // The write hold belongs to InitInstance's guard. It therefore lasts through Dispatch and is
    // dropped by the release loop at the end of InitInstance, even when Admit returns an error
    // after taking it.
    if (!vaultLock.AcquireWrite(TREL_INFINITE))
        return TREL_ERR_LOCKED;
    // A journal left pending for the next start: nothing may change the
    // vault before its recovery (trelVaultChangeHold.h).
    const Code* row = trel_FindCode(Codes(), m_header.GetRequestCode());
    // Only rows marked kChangesVault are refused while vault changes are held. Read-only codes,
    // and codes with no row, go on to Dispatch.
    if (row && row->effect == Effect::kChangesVault && trel_AreVaultChangesHeld())
        return TREL_ERR_LOCKED;
    return 0;
}

// The server lock's hold is taken by Admit through this function's guard,
// which the lock checks cannot follow.
bool trelAdminPortWorker::InitInstance() TREL_NO_THREAD_SAFETY_ANALYSIS
{
    trelObjectManager* om = trel_GetObjectManager();
    // With no object manager, the guard gets a null lock.
    ReadWriteLockInstance vaultLock(om ? &om->GetServerLock() : nullptr);
    trel_InstallCrashHandler();
    bool admitted = false;
    // The peer address is read before the try block, so every handler below can name it in the
    // log.
    m_strPeer = trelLoginThrottle::PeerAddress(m_socket);
    try {
        trel_PrepareAcceptedSocket(m_socket, TREL_RECEIVE_TIMEOUT_MS);
        // If the socket file cannot be attached, the connection is dropped without any answer.
        if (!m_socketFile.AttachSocket(m_socket, 1))
            throw CloseUnanswered{};
        if (m_nFrameDeadlineMs > 0)
            m_socketFile.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nFrameDeadlineMs));
        char lengthBytes[4];
        // Short reads are retried until all four bytes have arrived. A read of 0 means the peer
        // sent nothing more, and the connection is dropped.
        for (size_t have = 0; have < 4;) {
            const size_t got = m_socketFile.Read(lengthBytes + have, 4 - have);
            if (got == 0)
                throw CloseUnanswered{};
            have += got;
        }
        uint32_t length = 0;
        // The length is little-endian. For example, bytes 2A 01 00 00 are read from index 3 down
        // and give 0x12A, which is 298.
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | static_cast<uint8_t>(lengthBytes[i]);
        // The announced length is checked against kMaxFrameLength before any buffer is allocated
        // for it.
        if (length > kMaxFrameLength)
            throw CloseUnanswered{};
        std::string frame;
        // The buffer grows in pieces of at most 16384 bytes and shrinks back to what was actually
        // read. A peer that announces a large frame but sends little therefore gets only as much
        // memory as it sent. A length of 40000 is read as 16384, 16384 and 7232.
        while (frame.size() < length) {
            size_t at = frame.size();
            size_t piece = std::min<size_t>(16384, length - at);
            frame.resize(at + piece);
            size_t got = m_socketFile.Read(frame.data() + at, piece);
            frame.resize(at + got);
            // A frame cut short stays short and is handed to the parser as it is.
            if (got == 0)
                break;
        }
        m_socketFile.ClearDeadline();
        {
            // The header is parsed from the buffered frame, not from the socket. Bytes after the
            // frame stay on the socket as the request body.
            trelMemoryByteSource source(frame);
            trelMfcArchive ar(source);
            m_header.Serialize(ar);
            ar.ReadUInt32(); // reserved
        }
        bool mutexHeld = false;
        int32_t status = Admit(mutexHeld, vaultLock);
        if (status != 0) {
            // A refused request gets its status alone, and then the connection is closed. The
            // admitted flag stays false, so no request end is logged.
            AnswerStatus(static_cast<uint32_t>(status));
            throw CloseUnanswered{};
        }
        // From here on, every handler that ends the request also records its finish in the event
        // log.
        admitted = true;
        trel_LogMessage(0x1800, u"REQUEST START: Username: %s   Request %d   Project %s", m_header.GetUser(),
                        m_header.GetRequestCode(), m_header.GetProject());
        trel_GetEventLog().LogRequestStart(&m_header);
        // The header's announced body length is kept for the handlers that read a body.
        m_nBodyLength = static_cast<uint32_t>(m_header.GetBodyLength());
        Dispatch();
        // The connection is closed before the event log records the finish, so the client is not
        // held open while that is written.
        CloseConnection();
        trel_GetEventLog().LogRequestFinish(&m_header);
        trel_LogMessage(0x2800, u"REQUEST END: Username: %s   Request %d   Project %s", m_header.GetUser(),
                        m_header.GetRequestCode(), m_header.GetProject());
    } catch (const trelUnreadRequest&) {
        // A record cut short or malformed: the archive error of a short
        // body, no answer, and the request's end recorded as for any
        // handler that ended early.
        if (!m_strUnreadReason.empty()) {
            // An empty reason means ReadRecord has already logged the request, so these lines are
            // skipped.
            trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer, u"trelAdminPortWorker::InitInstance() - CArchiveException()");
            trel_LogRepeated(TREL_LOG_ERRORA, m_strPeer,
                             u"trelAdminPortWorker: request %d of user %s from %s: %s; the connection is closed.",
                             m_header.GetRequestCode(), m_header.GetUser(), m_strPeer, m_strUnreadReason);
        }
        // An admitted request cut short is closed and recorded as finished, the same way as the
        // normal path.
        if (admitted) {
            CloseConnection();
            trel_GetEventLog().LogRequestFinish(&m_header);
            trel_LogMessage(0x2800, u"REQUEST END: Username: %s   Request %d   Project %s", m_header.GetUser(),
                            m_header.GetRequestCode(), m_header.GetProject());
        }
    } catch (const CloseUnanswered&) {
        // Refused or dropped: nothing more to record.
    } catch (const trelFileException& e) {
        // Timed-out and cut connections: a hostile peer's are written once a
        // minute with their count (trelRepeatedLogLines.h).
        if (e.GetCause() == trelFileException::kTooSlow)
            trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                             u"trelAdminPortWorker: %s did not send its request frame within %u ms; connection "
                             u"closed.",
                             m_strPeer, m_nFrameDeadlineMs);
        else
            trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer, u"trelAdminPortWorker::InitInstance() - CFileException()");
    } catch (const std::bad_alloc&) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelAdminPortWorker::InitInstance() - CMemoryException()");
    } catch (const trelArchiveException&) {
        trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer, u"trelAdminPortWorker::InitInstance() - CArchiveException()");
    } catch (const trelSEHException& e) {
        // The crash log names the request code, project and user from the header, as far as they
        // were parsed.
        e.WriteCrashLog(trel_Format(u"trelAdminPortWorker(): REQ: %d  PROJECT: %s  User: %s", m_header.GetRequestCode(),
                                    m_header.GetProject(), m_header.GetUser()));
        trel_LogMessage(TREL_LOG_ERRORX, u"trelAdminPortWorker::InitInstance() -- Caught SEH Exception.");
    } catch (...) {
        // An admitted request ended by any other exception is also closed and recorded as
        // finished.
        if (admitted) {
            CloseConnection();
            trel_GetEventLog().LogRequestFinish(&m_header);
            trel_LogMessage(0x2800, u"REQUEST END: Username: %s   Request %d   Project %s", m_header.GetUser(),
                            m_header.GetRequestCode(), m_header.GetProject());
        }
    }
    // The file, memory, archive and crash exceptions above end the request
    // without its usage record: its start is forgotten too, before this
    // header's address can be another worker's.
    if (admitted)
        trel_GetEventLog().AbandonRequest(&m_header);
    // Releases this request's share of the body budget.
    m_bodyReservations.clear();
    CloseConnection();
    // Frees this address's place in the per-peer connection count.
    m_peerSlot.Release();
    // Releases the guard repeatedly until it reports nothing left to release.
    while (vaultLock.Release()) {
    }
    return false;
}

// ------------------------------------------------------------------ table

std::span<const trelAdminPortWorker::Code> trelAdminPortWorker::Codes()
{
    using W = trelAdminPortWorker;
    // Sorted by code, one row per code, both checked by the static_asserts below. A code with no
    // row, such as 1029 or 1030, goes to Dispatch's unknown branch. Both 1023 and 1027 answer 0.
    // Admit reads the effect column only to refuse kChangesVault rows while vault changes are
    // held.
    static constexpr Code kCodes[] = {
        {64, &W::DeleteRev, Effect::kChangesVault},
        {73, &W::RestoreRev, Effect::kChangesVault},
        {1000, &W::SendTestText, Effect::kKeepsVault},
        {1001, &W::GetServerInfo, Effect::kKeepsVault},
        {1002, &W::GetUsers, Effect::kKeepsVault},
        {1003, &W::GetGroups, Effect::kKeepsVault},
        {1004, &W::GetGroupUsers, Effect::kKeepsVault},
        {1005, &W::GetRevScheme, Effect::kKeepsVault},
        {1006, &W::GetProjects, Effect::kKeepsVault},
        {1007, &W::GetProjectInfo, Effect::kKeepsVault},
        {1008, &W::GetReadAccess, Effect::kKeepsVault},
        {1009, &W::GetWriteAccess, Effect::kKeepsVault},
        {1010, &W::AddUser, Effect::kChangesVault},
        {1011, &W::RenameUser, Effect::kChangesVault},
        {1012, &W::DeleteUser, Effect::kChangesVault},
        {1013, &W::SetPassword, Effect::kChangesVault},
        {1014, &W::GrantAdminPrivileges, Effect::kChangesVault},
        {1015, &W::SetGroupUsers, Effect::kChangesVault},
        {1016, &W::DeleteGroup, Effect::kChangesVault},
        {1017, &W::SetRevScheme, Effect::kChangesVault},
        {1018, &W::SetProjectInfo, Effect::kChangesVault},
        {1019, &W::SetReadAccess, Effect::kChangesVault},
        {1020, &W::SetWriteAccess, Effect::kChangesVault},
        {1021, &W::LockVault, Effect::kKeepsVault},
        {1022, &W::UnlockVault, Effect::kKeepsVault},
        {1023, &W::AnswerZero, Effect::kKeepsVault},
        {1024, &W::CreateProject, Effect::kChangesVault},
        {1025, &W::DeleteProject, Effect::kChangesVault},
        {1026, &W::SetMoveDetail, Effect::kKeepsVault},
        {1027, &W::AnswerZero, Effect::kKeepsVault},
        {1028, &W::GetAdminPrivileges, Effect::kKeepsVault},
        {1031, &W::IsVaultLocked, Effect::kKeepsVault},
        {1032, &W::RebuildTrees, Effect::kChangesVault},
        {1033, &W::AddGroup, Effect::kChangesVault},
        {1034, &W::GetProjectTable, Effect::kKeepsVault},
        {1035, &W::GetGlobalSettings, Effect::kKeepsVault},
        {1036, &W::SetGlobalSettings, Effect::kChangesVault},
        {1037, &W::GetCustPropNames, Effect::kKeepsVault},
        {1038, &W::SetCustPropNames, Effect::kKeepsVault},
        {1039, &W::ModifyGroup, Effect::kChangesVault},
        {1040, &W::GetVaultStartupInfo, Effect::kKeepsVault},
        {1041, &W::SetVaultStartupInfo, Effect::kKeepsVault},
        {1042, &W::GetLog, Effect::kKeepsVault},
        {1043, &W::ClearLog, Effect::kKeepsVault},
        {1044, &W::GetCustPropInfo, Effect::kKeepsVault},
        {1045, &W::SetCustPropInfo, Effect::kChangesVault},
        {1046, &W::SetStatusInfo, Effect::kChangesVault},
        {1047, &W::GetStatusInfo, Effect::kKeepsVault},
        {1048, &W::GetNotificationInfo, Effect::kKeepsVault},
        {1049, &W::SetNotificationInfo, Effect::kKeepsVault},
        {1050, &W::TestMSMQConnection, Effect::kKeepsVault},
        {1051, &W::GetAcadDrawingInfo, Effect::kKeepsVault},
        {1052, &W::SetAcadDrawingInfo, Effect::kChangesVault},
        {1053, &W::GetUserInfo, Effect::kKeepsVault},
        {1054, &W::SetUserInfo, Effect::kChangesVault},
        {1055, &W::GetEmailEnabled, Effect::kKeepsVault},
        {1056, &W::EnableEmail, Effect::kKeepsVault},
        {1057, &W::DisableEmail, Effect::kKeepsVault},
        {1058, &W::SetOleMappingInfo, Effect::kChangesVault},
        {1059, &W::GetOleMappingInfo, Effect::kKeepsVault},
        {1060, &W::SetZqMappingInfo, Effect::kChangesVault},
        {1061, &W::GetZqMappingInfo, Effect::kKeepsVault},
        {1062, &W::GetRevData, Effect::kKeepsVault},
        {1063, &W::ConsumeSendState, Effect::kKeepsVault},
        {1064, &W::CopyProject, Effect::kChangesVault},
        {1065, &W::GetConfigPropInfo, Effect::kKeepsVault},
        {1066, &W::SetConfigPropInfo, Effect::kChangesVault},
        {1067, &W::SetExclusiveUser, Effect::kKeepsVault},
        {1068, &W::ClearExclusiveUser, Effect::kKeepsVault},
        {1069, &W::HasExclusiveUser, Effect::kKeepsVault},
        {1070, &W::GetExclusiveUser, Effect::kKeepsVault},
        {1071, &W::SetProjectAccess, Effect::kChangesVault},
        {1072, &W::AddOrRemoveUserFromGroup, Effect::kChangesVault},
        {1073, &W::GetCatalogStatus, Effect::kKeepsVault},
        {1074, &W::InitCatalog, Effect::kKeepsVault},
        {1075, &W::RemoveCatalog, Effect::kKeepsVault},
        {1500, &W::DeleteAllProjects, Effect::kChangesVault},
    };
    static_assert(trel_CodesAscending(std::span<const Code>(kCodes)), "one row per code, sorted by code");
    // A row left kUnsaid fails the build, so every code must state its effect.
    static_assert(std::ranges::all_of(kCodes, [](const Code& c) { return c.effect != Effect::kUnsaid; }),
                  "every row says whether it changes the vault");
    return kCodes;
}

void trelAdminPortWorker::Dispatch()
{
    const Code* row = trel_FindCode(Codes(), m_header.GetRequestCode());
    // An unknown code is logged and gets no answer. InitInstance then closes the connection and
    // records the request end.
    if (!row) {
        trel_LogMessage(TREL_LOG_ERRORB, u"trelAdminPortWorker() Unknown request: %d.", m_header.GetRequestCode());
        return;
    }
    (this->*(row->handler))();
}

// --------------------------------------------------------------- handlers

void trelAdminPortWorker::GetServerInfo()
{
    trelServerInfo info;
    // The build code is sent as a decimal string.
    info.SetBuild(trel_Format(u"%u", trelVersion().GetBuildCode()));
    info.SetVaultRoot(trel_GetVaultRoot());
    trelString computer;
    // The computer name stays empty when there is no object manager or it has no name.
    if (trelObjectManager* om = trel_GetObjectManager())
        if (auto name = om->GetServerComputerName())
            computer = *name;
    // Only ASCII lowercase letters are raised, so "srv-a1é" is sent as "SRV-A1é".
    for (char16_t& c : computer)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    info.SetComputerName(computer);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    info.Serialize(*out);
    out.Close();
}

void trelAdminPortWorker::GetGroups()
{
    // With no object manager, an empty list is still sent with status 0.
    trelStringArray groups;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetGroups(groups);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    out->WriteStringArray(groups);
    out.Close();
}

void trelAdminPortWorker::GetProjects()
{
    trelStringArray projects;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetProjects(projects);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    out->WriteStringArray(projects);
    out.Close();
}

void trelAdminPortWorker::SetPassword()
{
    // The body is two strings read in order: the user, then the new password.
    trelString user, password;
    {
        trelSocketLoadArchive in(m_socketFile);
        user = in->ReadString();
        password = in->ReadString();
    }
    // Without an object manager the answer is 16. Otherwise it is the user manager's result code.
    uint32_t status = 16;
    if (trelObjectManager* om = trel_GetObjectManager())
        status = static_cast<uint32_t>(om->GetUserManager()->SetPassword(user, password).GetCode());
    AnswerStatus(status);
}

void trelAdminPortWorker::LockVault()
{
    // The answer is 0 even when there is no object manager to lock the vault.
    if (trelObjectManager* om = trel_GetObjectManager())
        om->LockVault();
    AnswerStatus(0);
}

void trelAdminPortWorker::UnlockVault()
{
    if (trelObjectManager* om = trel_GetObjectManager())
        om->UnlockVault();
    AnswerStatus(0);
}

void trelAdminPortWorker::AnswerZero()
{
    AnswerStatus(0);
}

void trelAdminPortWorker::SetMoveDetail()
{
    trelString document;
    {
        trelSocketLoadArchive in(m_socketFile);
        document = in->ReadString();
        // The second string is read only to consume it from the body. Its value is discarded.
        in->ReadString();
    }
    // The client's answer is always 2 and is sent before the event log records the document. A
    // failure in that recording is never reported back to the client.
    AnswerStatus(2);
    trel_GetEventLog().SetMoveDocumentDetail(&m_header, document);
}

void trelAdminPortWorker::IsVaultLocked()
{
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager the vault is reported as unlocked.
    bool locked = om && om->IsVaultLocked();
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    out->WriteUInt32(locked ? 1 : 0);
    out.Close();
}

void trelAdminPortWorker::GetGlobalSettings()
{
    trelGlobalSettings settings;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetGlobalSettings(settings);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    settings.Serialize(*out);
    out.Close();
}

void trelAdminPortWorker::SetGlobalSettings()
{
    trelGlobalSettings settings;
    {
        trelSocketLoadArchive in(m_socketFile);
        settings.Serialize(*in);
    }
    trelDataManager dataManager;
    // The data manager's result code is the whole answer.
    const int code = dataManager.SetGlobalSettings(settings).code();
    AnswerStatus(static_cast<uint32_t>(code));
}

void trelAdminPortWorker::GetVaultStartupInfo()
{
    // A flag is 1 only when the folded registry string equals "true". So "TRUE" and "True" give 1,
    // while "1" or "yes" give 0.
    auto flag = [](const char16_t* name) { return trel_FoldCase(trel_GetServerRegString(name)) == u"true" ? 1 : 0; };
    trelVaultStartupInfo info;
    info.SetValidateVault(flag(u"Validate Vault"));
    info.SetValidateNextStartup(flag(u"Validate Vault Next Startup"));
    info.SetValidateEveryStartup(flag(u"Validate Vault Every Startup"));
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    info.Serialize(*out);
    out.Close();
}

void trelAdminPortWorker::SetVaultStartupInfo()
{
    trelVaultStartupInfo info;
    {
        trelSocketLoadArchive in(m_socketFile);
        info.Serialize(*in);
    }
    // Any non-zero value is written as "TRUE", which GetVaultStartupInfo reads back as 1.
    auto text = [](int32_t value) { return value != 0 ? u"TRUE" : u"FALSE"; };
    // Stops at the first value that cannot be written; those before it stay
    // changed.
    uint32_t status = 0;
    // The || chain stops at the first write that fails, so the later values are not attempted.
    if (!trel_SetServerRegString(u"Validate Vault", text(info.GetValidateVault())) ||
        !trel_SetServerRegString(u"Validate Vault Next Startup", text(info.GetValidateNextStartup())) ||
        !trel_SetServerRegString(u"Validate Vault Every Startup", text(info.GetValidateEveryStartup())))
        status = 1;
    AnswerStatus(status);
}

void trelAdminPortWorker::GetLog()
{
    trelString name;
    {
        trelSocketLoadArchive in(m_socketFile);
        name = in->ReadString();
    }
    // The log is written into the container first: its code comes before it
    // on the wire.
    trelNetContainer container(m_socket, trelNetContainer::MODE_STORE);
    const int code = trelDataManager::GetLog(name, &container.GetArchive());
    AnswerStatus(static_cast<uint32_t>(code));
    // The answer's code is out; a send that fails after it (logged) leaves
    // nobody to tell.
    if (code == 0)
        (void)container.Send();
}

void trelAdminPortWorker::ClearLog()
{
    trelString name;
    {
        trelSocketLoadArchive in(m_socketFile);
        name = in->ReadString();
    }
    // ClearLog's result code is the whole answer.
    AnswerStatus(static_cast<uint32_t>(trelDataManager::ClearLog(name)));
}

void trelAdminPortWorker::GetEmailEnabled()
{
    // Any non-zero setting is sent as 1.
    int enabled = trel_GetEventLog().GetEmailEnabled();
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    out->WriteUInt32(enabled ? 1 : 0);
    out.Close();
}

// 1 when the setting could not be written (nothing changed then).
void trelAdminPortWorker::EnableEmail()
{
    // A setting that could not be written is answered with 1, otherwise 0.
    AnswerStatus(trel_GetEventLog().SetEmailEnabled(1) ? 0 : 1);
}

void trelAdminPortWorker::DisableEmail()
{
    AnswerStatus(trel_GetEventLog().SetEmailEnabled(0) ? 0 : 1);
}

void trelAdminPortWorker::ConsumeSendState()
{
    // The state is consumed by this read, so a second request in a row may report something
    // different.
    bool pending = trel_GetEventLog().ConsumeSendState();
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    out->WriteUInt32(pending ? 1 : 0);
    out.Close();
}

void trelAdminPortWorker::SetExclusiveUser()
{
    trelString user;
    {
        trelSocketLoadArchive in(m_socketFile);
        user = in->ReadString();
    }
    // Trimming comes before the name check, so surrounding spaces are removed rather than refused.
    trel_Trim(user);
    // The exclusive user is a user name: a name that no user could have (a
    // path part, a line break, a NUL) is refused, and the log line does not
    // echo it.
    if (!trel_IsSafeName(user)) {
        // The log reports only the name's length in UTF-16 units, never its text.
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAdminPortWorker::SetExclusiveUser() -- user name not allowed (%d units).",
                        static_cast<int>(user.size()));
        AnswerStatus(static_cast<uint32_t>(TREL_ERR_BAD_USER_NAME));
        return;
    }
    // The answer is 0 even when there is no object manager to store the user.
    if (trelObjectManager* om = trel_GetObjectManager())
        om->SetExclusiveUser(user);
    AnswerStatus(0);
}

void trelAdminPortWorker::ClearExclusiveUser()
{
    if (trelObjectManager* om = trel_GetObjectManager())
        om->ClearExclusiveUser();
    AnswerStatus(0);
}

void trelAdminPortWorker::HasExclusiveUser()
{
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager, the answer is that there is no exclusive user.
    bool has = om && om->HasExclusiveUser();
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    out->WriteUInt32(has ? 1 : 0);
    out.Close();
}

void trelAdminPortWorker::GetExclusiveUser()
{
    // The name is sent empty when there is no object manager.
    trelString user;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetExclusiveUser(user);
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(0);
    out->WriteString(user);
    out.Close();
}
