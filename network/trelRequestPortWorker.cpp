// The request port's worker: admission, acknowledgement, dispatch.
#include "network/trelRequestPortWorker.h"

#include "foundation/XMLStore.h"
#include "foundation/XMLStoreException.h"
#include "foundation/trelCrashHandler.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "foundation/trelRepeatedLogLines.h"
#include "foundation/trelTimer.h"
#include "foundation/trelVersion.h"
#include "network/trelFileException.h"
#include "network/trelLoginThrottle.h"
#include "network/trelNetAccess.h"
#include "network/trelRawSocketFile.h"
#include "network/trelRequestBodyLimits.h"
#include "network/trelSocketIo.h"
#include "records/trelRequestCanVaultUseDirectory.h"
#include "records/trelRequestGetGlobalSettings.h"
#include "records/trelRequestGetTreeUpdateMode.h"
#include "records/trelRequestGetVaultStatus.h"
#include "records/trelRequestInfoNoParams.h"
#include "records/trelRequestSetForwardDocsCreatedTime.h"
#include "records/trelRequestSetTreeUpdateMode.h"
#include "records/trelResponseCanVaultUseDirectory.h"
#include "records/trelResponseGetGlobalSettings.h"
#include "records/trelResponseGetGroups.h"
#include "records/trelResponseGetTreeUpdateMode.h"
#include "records/trelResponseGetVaultStatus.h"
#include "records/trelResponseInfo.h"
#include "records/trelResponseSetTreeUpdateMode.h"
#include "server/EventLog.h"
#include "datamgr/trelUserManager.h"
#include "server/trelCreatedTimeManager.h"
#include "server/trelObjectManager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ThreadId()
{
    return static_cast<int>(::gettid());
}

} // namespace

trelRequestPortWorker::trelRequestPortWorker(trelEvent* shutdownEvent) : m_pShutdownEvent(shutdownEvent)
{
    m_bAutoDelete = false; // the pool owns its workers
}

trelRequestPortWorker::~trelRequestPortWorker()
{
    Join();
}

bool trelRequestPortWorker::Start()
{
    m_bStarted = CreateThread(false);
    return m_bStarted;
}

void trelRequestPortWorker::Join()
{
    if (m_bStarted) {
        m_wakeEvent.Set();
        GetHandle().WaitForExit(std::chrono::hours(24));
        m_bStarted = false;
    }
}

bool trelRequestPortWorker::TryAssign(trelSocketHandle s)
{
    sockaddr_storage unknown{};
    unknown.ss_family = AF_UNSPEC;
    return TryAssign(s, unknown, false);
}

bool trelRequestPortWorker::TryAssign(trelSocketHandle s, const sockaddr_storage& peer, bool prepared)
{
    if (m_bBusy.load(std::memory_order_acquire) || m_bAssigned.load(std::memory_order_acquire))
        return false;
    // Read by the worker only after the stores below (and the wake).
    m_assignedPeer = peer;
    m_bAssignedPrepared = prepared;
    m_socket.store(s, std::memory_order_release);
    m_bAssigned.store(true, std::memory_order_release);
    m_bBusy.store(true, std::memory_order_release);
    return true;
}

bool trelRequestPortWorker::InitInstance()
{
    for (;;) {
        if (!m_pShutdownEvent || m_pShutdownEvent->IsSet())
            break;
        // Set with each connection handed over, and by Join after the stop
        // event: an idle worker sleeps until one of them comes.
        m_wakeEvent.Wait();
        ProcessRequest();
        m_bBusy.store(false, std::memory_order_release);
    }
    // A connection handed over as the shutdown came is not served.
    trelSocketHandle left = m_socket.exchange(TREL_INVALID_SOCKET);
    if (left != TREL_INVALID_SOCKET)
        trel_CloseServerSocket(left);
    m_bAssigned.store(false);
    return false;
}

int32_t trelRequestPortWorker::ReceiveHeader()
{
    trelSocketHandle s = m_socket.load();
    // The store looks at the announced length before it reads or reserves
    // anything: a length over the limit is refused unread. No length (the
    // peer closed or was silent until the time-out) or a length of 0 leaves
    // nothing to read a header from.
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(s);
    store.SetReceiveLimit(static_cast<int32_t>(kMaxHeaderLength), nullptr);
    if (!store.Load() || store.GetAnnouncedLength() <= 0)
        return TREL_ERR_BAD_HEADER;
    try {
        if (!m_header.Read(store))
            return TREL_ERR_BAD_HEADER;
    } catch (const XMLStoreException& e) {
        // A header that came whole but whose fields cannot be read ends the
        // connection before the acknowledgement, logged as an archive error.
        m_strUnreadReason = trel_Format(u"the request header could not be read: %s", e.GetMessage());
        throw trelUnreadRequest{};
    }
    return 0;
}

int32_t trelRequestPortWorker::Admit(bool running)
{
    trelObjectManager* om = trel_GetObjectManager();
    int32_t code = m_header.GetRequestCode();
    if (!running && code != 118)
        return TREL_ERR_NOT_READY;
    if (!om || om->IsVaultLocked())
        return TREL_ERR_LOCKED;
    int clientMajor = trelVersion::GetMajorVersion(static_cast<uint32_t>(m_header.GetClientBuild()));
    int serverMajor = trelVersion().GetCurrentMajorVersion();
    if (clientMajor < serverMajor)
        return TREL_ERR_CLIENT_OLDER;
    if (clientMajor > serverMajor)
        return TREL_ERR_CLIENT_NEWER;
    if (m_header.GetClientType() == 0)
        return 14;
    if (code == 36 || code == 29 || code == 118)
        return 0;
    trelLoginThrottle& throttle = trelLoginThrottle::Instance();
    trelLoginThrottle::Login login = throttle.Begin(m_strPeer);
    if (!login.IsAdmitted())
        throw CloseUnanswered{};
    throttle.Wait(login, m_pShutdownEvent);
    int32_t authenticated = trel_NetAuthenticate(m_header.GetUser(), m_header.GetPassword());
    throttle.Finish(login, m_header.GetUser(), authenticated, u"request");
    if (authenticated != 0)
        return authenticated;
    if (om->IsOtherExclusiveUser(m_header.GetUser()))
        return TREL_ERR_LOCKED;
    return 0;
}

int trelRequestPortWorker::ProcessRequest()
{
    if (!m_bBusy.load() && !m_bAssigned.load())
        return 0;
    trelSocketHandle s = m_socket.load(std::memory_order_acquire);
    if (s == TREL_INVALID_SOCKET) {
        m_bAssigned.store(false);
        return 0;
    }
    // Installed by the thread's first request and kept for its life.
    trel_EnsureCrashHandler();
    trelObjectManager* om = trel_GetObjectManager();
    bool running = om && om->IsServerRunning();
    trelTimer timer;
    bool timing = om && om->GetRegParams().m_bEnableTiming;
    // Before start-up has finished the back-end worker is not paused.
    trelDisableBackEndThread blocker = om ? om->GetBackEndBlocker() : trelDisableBackEndThread(nullptr);
    if (running)
        blocker.Disable();
    if (timing)
        timer.Start();
    bool started = false;
    // Nothing of the previous request may speak for this one: a header that
    // cannot be read leaves these fields empty, not the last client's.
    {
        trelRequestHeader fresh;
        trel_AssignFields(m_header, fresh);
    }
    m_strUnreadReason = u"the request record could not be read";
    m_strPeer = m_assignedPeer.ss_family == AF_UNSPEC ? trelLoginThrottle::PeerAddress(s)
                                                      : trelLoginThrottle::AddressText(m_assignedPeer);
    try {
        if (!m_bAssignedPrepared)
            trel_PrepareAcceptedSocket(s, TREL_RECEIVE_TIMEOUT_MS);
        int32_t status = 0;
        try {
            status = ReceiveHeader();
            if (status == 0)
                status = Admit(running);
        } catch (int code) {
            status = code;
        }
        // When nothing more is read from the client (a refusal, or a handler
        // that only answers), the acknowledgement is held back and leaves
        // with the answer and the end of the connection.
        if (status != 0 || !ReadsRequestBody(m_header.GetRequestCode()))
            trel_HoldSocketWrites(s, true);
        trelResponseInfo ack;
        ack.SetError(status, trelString());
        // A refusal ends the connection next anyway; an admitted client that
        // cannot take the acknowledgement is not served.
        if (!SendRecord(&ack) && status == 0)
            trel_EndFailedSend();
        if (status == 0) {
            trel_GetEventLog().LogRequestStart(&m_header);
            started = true;
            if (timing)
                trel_LogMessage(TREL_LOG_TIMING, u"REQUESTSTART\t%d\t%d", ThreadId(), m_header.GetRequestCode());
            Dispatch();
        }
    } catch (const CloseUnanswered&) {
        // Logged where it was decided.
    } catch (const trelUnreadRequest&) {
        // A record cut short or malformed ends the request as a short raw
        // body does: the archive error, and no answer.
        trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                         u"trelRequestHandler::ProcessRequest (CArchiveException) Error: %s, Request: %d",
                         m_strUnreadReason, m_header.GetRequestCode());
    } catch (const trelArchiveException& e) {
        // Timed-out and cut connections: a hostile peer's are written once a
        // minute with their count (trelRepeatedLogLines.h).
        trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                         u"trelRequestHandler::ProcessRequest (CArchiveException) Error: %s, Request: %d", e.what(),
                         m_header.GetRequestCode());
    } catch (const trelFileException& e) {
        trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                         u"trelRequestHandler::ProcessRequest (CFileException) Error: %s, Request: %d",
                         trel_Format(u"socket error %d", e.GetOsError()), m_header.GetRequestCode());
    } catch (const std::bad_alloc&) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestHandler::ProcessRequest (CMemoryException) Error: %s, Request: %d",
                        u"out of memory", m_header.GetRequestCode());
    } catch (const trelSEHException& e) {
        e.WriteCrashLog(trel_Format(u"trelRequestPortWorker(): REQ: %d  PROJECT: %s  User: %s",
                                    m_header.GetRequestCode(), m_header.GetProject(), m_header.GetUser()));
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestHandler::ProcessRequest(trelSEHException) caught. Data is in stack.log");
    } catch (...) {
        trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                         u"trelRequestPortWorker(): Unhandled Exception REQUEST: %d User: %s\r\n",
                         m_header.GetRequestCode(), m_header.GetUser());
    }
    if (started) {
        trel_GetEventLog().LogRequestFinish(&m_header);
        if (timing) {
            timer.Stop();
            trel_LogMessage(TREL_LOG_TIMING, u"REQUESTEND\t%d\t%d\t%.4f", ThreadId(), m_header.GetRequestCode(),
                            timer.GetElapsedSeconds());
        }
    }
    // The budget is given back before the peer can see the close.
    m_bodyReservations.clear();
    m_socket.store(TREL_INVALID_SOCKET, std::memory_order_release);
    trel_CloseServerSocket(s);
    m_bAssigned.store(false, std::memory_order_release);
    return 0;
}

bool trelRequestPortWorker::ReceiveRecord(XMLObj* record)
{
    if (!record)
        return false;
    const int32_t code = m_header.GetRequestCode();
    const int32_t limit = trelRequestBodyLimits::ForRequestCode(code);
    XMLStoreBudget& budget = XMLStoreBudget::ForReceivedBodies();
    trelReceivedRecord got = trel_ReceiveRecord(m_socket.load(), *record, limit, budget);
    m_bodyReservations.push_back(std::move(got.reservation));
    switch (got.outcome) {
    case trelReceivedRecord::Outcome::kRead:
        return true;
    case trelReceivedRecord::Outcome::kTooLong:
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelRequestPortWorker: request %d of user %s from %s announced a body of %d bytes, over "
                        u"its limit of %d bytes; the connection is closed.",
                        code, m_header.GetUser(), m_strPeer, got.announced, limit);
        throw CloseUnanswered{};
    case trelReceivedRecord::Outcome::kNoBudget:
        trel_LogMessage(
            TREL_LOG_ERRORA,
            u"trelRequestPortWorker: request %d of user %s from %s announced a body of %d bytes, more "
            u"than the %u bytes left for bodies being received; the connection is closed.",
            code, m_header.GetUser(), m_strPeer, got.announced,
            static_cast<uint32_t>(budget.GetCapacity() - std::min(budget.GetCapacity(), budget.GetInUse())));
        throw CloseUnanswered{};
    case trelReceivedRecord::Outcome::kUnread:
        break;
    }
    m_strUnreadReason = std::move(got.reason);
    return false;
}

uint32_t trelRequestPortWorker::BodyLimit() const
{
    return static_cast<uint32_t>(trelRequestBodyLimits::ForRequestCode(m_header.GetRequestCode()));
}

bool trelRequestPortWorker::SendRecord(XMLObj* record)
{
    return record && trel_SendRecord(m_socket.load(), *record);
}

// ------------------------------------------------------------------ table

const std::array<trelRequestPortWorker::Handler, 128>& trelRequestPortWorker::Table()
{
    static const std::array<Handler, 128> table = [] {
        std::array<Handler, 128> t{};
        t[1] = &trelRequestPortWorker::GetServerTime;
        t[9] = &trelRequestPortWorker::NoOperation;
        t[10] = &trelRequestPortWorker::Ping;
        t[15] = &trelRequestPortWorker::NoOperation;
        t[29] = &trelRequestPortWorker::GetGlobalSettings;
        t[46] = &trelRequestPortWorker::IsAdmin;
        t[49] = &trelRequestPortWorker::NoOperation;
        t[72] = &trelRequestPortWorker::SetForwardDocsCreatedTime;
        t[74] = &trelRequestPortWorker::GetGroups;
        t[80] = &trelRequestPortWorker::SetTreeUpdateMode;
        t[81] = &trelRequestPortWorker::GetTreeUpdateMode;
        t[85] = &trelRequestPortWorker::GetVaultStatus;
        t[86] = &trelRequestPortWorker::CanVaultUseDirectory;
        t[115] = &trelRequestPortWorker::GetLastChangeTime;
        t[118] = &trelRequestPortWorker::GetStartupStatus;
        t[120] = &trelRequestPortWorker::GetStoredUserName;
        t[31] = &trelRequestPortWorker::CreateProject;
        t[32] = &trelRequestPortWorker::GetProjectInfo;
        t[33] = &trelRequestPortWorker::SetProjectInfo;
        t[36] = &trelRequestPortWorker::GetUserNames;
        t[37] = &trelRequestPortWorker::GetCustomPropertyNames;
        t[38] = &trelRequestPortWorker::GetDocumentProjects;
        t[41] = &trelRequestPortWorker::GetConfigurations;
        t[47] = &trelRequestPortWorker::GetUserInfo;
        t[48] = &trelRequestPortWorker::SetUserInfo;
        t[50] = &trelRequestPortWorker::GetRevisionFileSize;
        t[51] = &trelRequestPortWorker::GetClientTree;
        t[53] = &trelRequestPortWorker::GetDocumentTimes;
        t[54] = &trelRequestPortWorker::GetProjectHierarchy;
        t[59] = &trelRequestPortWorker::GetTreeBranch;
        t[63] = &trelRequestPortWorker::GetReport;
        t[68] = &trelRequestPortWorker::FindNext;
        t[69] = &trelRequestPortWorker::GenerateFindReport;
        t[71] = &trelRequestPortWorker::GetAcadDrawingInfo;
        t[75] = &trelRequestPortWorker::GetGroupUsers;
        t[76] = &trelRequestPortWorker::IsTopLevel;
        t[77] = &trelRequestPortWorker::GetZqMappingInfo;
        t[78] = &trelRequestPortWorker::GetOleMappingInfo;
        t[83] = &trelRequestPortWorker::GetUpdateStamp;
        t[87] = &trelRequestPortWorker::GetNonRevManagedDocPath;
        t[90] = &trelRequestPortWorker::GetCustomPropertyNames;
        t[103] = &trelRequestPortWorker::GetMarbleformVersion;
        t[107] = &trelRequestPortWorker::GenerateAdvFindReport;
        t[108] = &trelRequestPortWorker::AdvFind;
        t[114] = &trelRequestPortWorker::GetCreatedTimesAndOwners;
        t[116] = &trelRequestPortWorker::GetDocumentOwners;
        t[117] = &trelRequestPortWorker::AdvFindNext;
        t[121] = &trelRequestPortWorker::GetRevisionTimes;
        t[123] = &trelRequestPortWorker::GetProjectDocuments;
        t[124] = &trelRequestPortWorker::GetProjectDocumentCount;
        t[125] = &trelRequestPortWorker::GetSubProjects;
        t[126] = &trelRequestPortWorker::GetProjectDocumentsForUser;
        t[66] = &trelRequestPortWorker::GetStatusInfo;
        t[67] = &trelRequestPortWorker::SetStatusSet;
        t[82] = &trelRequestPortWorker::GetDocStatus;
        t[104] = &trelRequestPortWorker::ValidateStatusValues;
        t[105] = &trelRequestPortWorker::GetValidStatuses;
        t[11] = &trelRequestPortWorker::GetNextRevisions;
        t[84] = &trelRequestPortWorker::GetRevisionLevel;
        t[106] = &trelRequestPortWorker::GetRevSchemeInfo;
        t[119] = &trelRequestPortWorker::GetNextRevisionsUsingStatus;
        // check-in
        t[61] = &trelRequestPortWorker::CheckIn;

        // replaced files, rollbacks
        t[101] = &trelRequestPortWorker::ReplaceFile;
        t[102] = &trelRequestPortWorker::RollbackToRev;

        // properties, bumps
        t[19] = &trelRequestPortWorker::GetPropertiesDefData;
        t[25] = &trelRequestPortWorker::GetStoredFileProperty;
        t[27] = &trelRequestPortWorker::GetStoredFilePropertyNames;
        t[35] = &trelRequestPortWorker::GetDocumentSummaryWithProperties;
        t[40] = &trelRequestPortWorker::GetDocumentsProperties;
        t[42] = &trelRequestPortWorker::GetPropertyValues;
        t[55] = &trelRequestPortWorker::SetDocProperties;
        t[79] = &trelRequestPortWorker::GetPropertyInfo;
        t[56] = &trelRequestPortWorker::BumpRevision;
        t[57] = &trelRequestPortWorker::BumpRevisions;
        t[58] = &trelRequestPortWorker::GetBumpRevisions;

        // document information
        t[60] = &trelRequestPortWorker::GetDocumentInfo2;
        t[65] = &trelRequestPortWorker::GetCustPropInfo;
        t[92] = &trelRequestPortWorker::GetDocRevInfo;
        t[113] = &trelRequestPortWorker::GetDocAccessInfo;

        // ownership, notes, moves
        t[7] = &trelRequestPortWorker::ReleaseOwnership;
        t[8] = &trelRequestPortWorker::TakeOwnership;
        t[18] = &trelRequestPortWorker::AddNote;
        t[21] = &trelRequestPortWorker::MoveDocument;
        t[43] = &trelRequestPortWorker::ReleaseOwnershipList;
        t[44] = &trelRequestPortWorker::TakeOwnershipList;
        t[45] = &trelRequestPortWorker::MoveDocumentList;
        t[100] = &trelRequestPortWorker::SetOwnership;

        // queries, previews, references
        t[5] = &trelRequestPortWorker::GetDocumentInfo;
        t[12] = &trelRequestPortWorker::GetDocumentSummary;
        t[13] = &trelRequestPortWorker::GetPreviewBitmapRecord;
        t[14] = &trelRequestPortWorker::GetExistingRevisions;
        t[16] = &trelRequestPortWorker::GetExistingRevisions2;
        t[17] = &trelRequestPortWorker::ChangePassword;
        t[24] = &trelRequestPortWorker::GetDocumentRevisions;
        t[30] = &trelRequestPortWorker::CheckForCircularReference;
        t[39] = &trelRequestPortWorker::GetDocumentSummaries;
        t[62] = &trelRequestPortWorker::GetQVDData;
        t[88] = &trelRequestPortWorker::GetReferencesAsUsed;
        t[89] = &trelRequestPortWorker::GetReferencesWithLatest;
        t[111] = &trelRequestPortWorker::GetQVDData2;
        t[112] = &trelRequestPortWorker::GetWhereUsedInfo;
        t[127] = &trelRequestPortWorker::GetPreviewBitmap;

        // archive, restore, delete, rename, attachments
        t[64] = &trelRequestPortWorker::DeleteRev;
        t[73] = &trelRequestPortWorker::RestoreRev;
        t[109] = &trelRequestPortWorker::AddAttachment;
        t[110] = &trelRequestPortWorker::RemoveAttachment;
        t[70] = &trelRequestPortWorker::RenameDoc;
        t[3] = &trelRequestPortWorker::DeleteDocument;

        return t;
    }();
    return table;
}

bool trelRequestPortWorker::ReadsRequestBody(int32_t code)
{
    switch (code) {
    case 1:
    case 9:
    case 10:
    case 15:
    case 46:
    case 49:
    case 54:
    case 115:
    case 118:
    case 120:
        return false;
    default:
        // Unknown codes are closed after the acknowledgement.
        return code >= 1 && code <= 127 && Table()[static_cast<size_t>(code)] != nullptr;
    }
}

void trelRequestPortWorker::Dispatch()
{
    int32_t code = m_header.GetRequestCode();
    Handler handler = code >= 1 && code <= 127 ? Table()[static_cast<size_t>(code)] : nullptr;
    if (!handler) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelRequestPortWorker() Unknown request: %d.", code);
        return;
    }
    (this->*handler)();
}

// --------------------------------------------------------------- handlers

void trelRequestPortWorker::GetServerTime()
{
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    out->WriteUInt32(static_cast<uint32_t>(::time(nullptr)));
    out.Close();
}

void trelRequestPortWorker::NoOperation() {}

void trelRequestPortWorker::Ping()
{
    trel_LogMessage(TREL_LOG_DETAIL2, u"Ping received.");
}

void trelRequestPortWorker::GetGlobalSettings()
{
    trelRequestGetGlobalSettings request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    auto settings = std::make_unique<trelGlobalSettings>();
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetGlobalSettings(*settings);
    trelResponseGetGlobalSettings response;
    response.SetInfo(settings.release(), true);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::IsAdmin()
{
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    out->WriteUInt32(0);
    out->WriteUInt32(trel_NetIsAdmin(m_header.GetUser()) ? 1 : 0);
    out.Close();
}

void trelRequestPortWorker::SetForwardDocsCreatedTime()
{
    trelRequestSetForwardDocsCreatedTime request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    int32_t code = 16;
    if (trelObjectManager* om = trel_GetObjectManager())
        code = om->GetCreatedTimeManager()
                   ->SetForwardDocsCreatedTime(request.GetDocs(), &request.GetTimes(), request.GetConfigs())
                   .GetCode();
    // This reply has always carried 1 for success and 0 for a failure.
    trelResponseGetGroups response;
    response.SetError(code == 0 ? 1 : 0, trelString());
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetGroups()
{
    trelRequestInfoNoParams request(74);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelStringArray groups;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetGroups(groups);
    trelResponseGetGroups response;
    response.SetArray(groups);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::SetTreeUpdateMode()
{
    trelRequestSetTreeUpdateMode request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseSetTreeUpdateMode response;
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetTreeUpdateMode()
{
    trelRequestGetTreeUpdateMode request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseGetTreeUpdateMode response;
    response.SetMode(1);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetVaultStatus()
{
    trelRequestGetVaultStatus request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseGetVaultStatus response;
    trelVaultStatusInfo status;
    if (trelObjectManager* om = trel_GetObjectManager(); om && om->GetVaultStatus(status))
        response.SetStatus(status);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::CanVaultUseDirectory()
{
    trelRequestCanVaultUseDirectory request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelResponseCanVaultUseDirectory response;
    // Only an administrator may learn what the server's file system holds;
    // anyone else hears 0 for every path.
    const bool admin = trel_NetIsAdmin(m_header.GetUser());
    response.SetCanUseDirectory(admin && trel_IsDirectory(request.GetDirectory()) ? 1 : 0);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetLastChangeTime()
{
    int32_t time = 0;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetLastChangeTime(time);
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    out->WriteUInt32(0);
    out->WriteUInt32(static_cast<uint32_t>(time));
    out.Close();
}

void trelRequestPortWorker::GetStoredUserName()
{
    trelString name;
    int32_t status = 16;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetStoredUserName(m_header.GetUser(), name, &status);
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    out->WriteUInt32(static_cast<uint32_t>(status));
    if (status == 0)
        out->WriteString(name);
    out.Close();
}

void trelRequestPortWorker::GetStartupStatus()
{
    int running = 0, lower = 0, upper = 100, percent = 0, stage = 0;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetStartupStatus(&running, &lower, &upper, &percent, &stage);
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    out->WriteUInt32(0);
    out->WriteUInt32(running ? 1 : 0);
    out->WriteUInt32(0);
    out->WriteUInt32(100);
    out->WriteUInt32(static_cast<uint32_t>(percent));
    out->WriteUInt32(static_cast<uint32_t>(stage));
    out.Close();
}
