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
#include "foundation/trelVaultChangeHold.h"
#include "foundation/trelVersion.h"
#include "network/trelCodeTable.h"
#include "network/trelPropertyBodies.h"
#include "network/trelFileException.h"
#include "network/trelLoginThrottle.h"
#include "network/trelNetAccess.h"
#include "network/trelRawSocketFile.h"
#include "network/trelRequestBodyLimits.h"
#include "network/trelSocketIo.h"
#include "platform/trelHeapReturn.h"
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

// Gives the kernel's id of the calling thread, so the REQUESTSTART and REQUESTEND timing lines of
// one request carry the same number and can be paired in the log.
int ThreadId()
{
    return static_cast<int>(::gettid());
}

} // namespace

// The shutdown event is only borrowed: InitInstance looks at it before each wait, and a worker
// made with none ends its loop at once without serving anything.
trelRequestPortWorker::trelRequestPortWorker(trelEvent* shutdownEvent) : m_pShutdownEvent(shutdownEvent)
{
    m_bAutoDelete = false; // the pool owns its workers
}

// Destroying a started worker blocks, through Join, until its thread has ended; one never started,
// or already joined, is destroyed at once.
trelRequestPortWorker::~trelRequestPortWorker()
{
    Join();
}

bool trelRequestPortWorker::Start()
{
    // m_bStarted records whether the thread exists, and Join waits only when it does, so a worker
    // whose thread could not be made is never waited on.
    m_bStarted = CreateThread(false);
    return m_bStarted;
}

void trelRequestPortWorker::Join()
{
    if (m_bStarted) {
        // The wake lets a worker sleeping in InitInstance return from Wait; with nothing assigned,
        // ProcessRequest returns at once, and the loop then meets the set shutdown event and ends.
        m_wakeEvent.Set();
        GetHandle().WaitForExit();
        // Cleared so that a second Join, such as the destructor's after an explicit one, neither
        // sets the event nor waits again.
        m_bStarted = false;
    }
}

// Hands over a connection whose peer is not known: AF_UNSPEC makes ProcessRequest read the peer's
// address from the socket, and prepared false makes the worker set the socket's options itself.
bool trelRequestPortWorker::TryAssign(trelSocketHandle s)
{
    sockaddr_storage unknown{};
    unknown.ss_family = AF_UNSPEC;
    return TryAssign(s, unknown, false);
}

// Gives the worker a connection only if it is free, meaning both its busy and assigned flags are
// down; otherwise it returns false, takes nothing, and the socket is left to the caller. The check
// and the stores are separate steps, so only one thread at a time may hand connections to a
// worker.
bool trelRequestPortWorker::TryAssign(trelSocketHandle s, const sockaddr_storage& peer, bool prepared,
                                      trelPeerConnections::Slot slot)
{
    if (m_bBusy.load(std::memory_order_acquire) || m_bAssigned.load(std::memory_order_acquire))
        return false;
    // Read by the worker only after the stores below (and the wake).
    m_assignedPeer = peer;
    m_bAssignedPrepared = prepared;
    // The peer slot travels with the connection and is released only after the socket is closed
    // (or when the thread ends), so the per-address count covers the whole time the connection is
    // served.
    m_peerSlot = std::move(slot);
    // The socket is stored before the flags, all with release order, so a worker that sees the
    // flags with acquire order also sees this socket, peer and prepared flag.
    m_socket.store(s, std::memory_order_release);
    m_bAssigned.store(true, std::memory_order_release);
    m_bBusy.store(true, std::memory_order_release);
    return true;
}

// The worker thread's body: wait for a wake, serve the assigned connection if there is one, mark
// the worker free, and repeat until the shutdown event is set. A worker is free for TryAssign
// again only once ProcessRequest has lowered m_bAssigned and this loop has lowered m_bBusy.
bool trelRequestPortWorker::InitInstance()
{
    for (;;) {
        if (!m_pShutdownEvent || m_pShutdownEvent->IsSet())
            break;
        // Set with each connection handed over, and by Join after the stop
        // event: an idle worker sleeps until one of them comes.
        m_wakeEvent.Wait();
        // A wake that brought no connection, such as the one from Join, passes through
        // ProcessRequest without effect.
        ProcessRequest();
        // Lowered only after ProcessRequest has closed the socket, so TryAssign cannot hand a
        // second connection to a worker still in its first.
        m_bBusy.store(false, std::memory_order_release);
    }
    // A connection handed over as the shutdown came is not served.
    trelSocketHandle left = m_socket.exchange(TREL_INVALID_SOCKET);
    if (left != TREL_INVALID_SOCKET)
        trel_CloseServerSocket(left);
    // The unserved connection's per-address slot is given back and the assigned flag lowered as
    // the thread ends.
    m_peerSlot.Release();
    m_bAssigned.store(false);
    return false;
}

// Reads the request header into m_header. Returns 0 on success and TREL_ERR_BAD_HEADER when
// nothing came or Read refused the header, a status still sent to the client in the
// acknowledgement; a header whose fields throw while being read instead throws trelUnreadRequest,
// so no acknowledgement goes out at all.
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
        // A false from Read is a plain refusal: ProcessRequest answers it with this error status
        // and closes.
        if (!m_header.Read(store))
            return TREL_ERR_BAD_HEADER;
    } catch (const XMLStoreException& e) {
        // A header that came whole but whose fields cannot be read ends the
        // connection before the acknowledgement, logged as an archive error.
        m_strUnreadReason = trel_Format(u"the request header could not be read: %s", e.GetMessage());
        // The reason set above is the text ProcessRequest's trelUnreadRequest handler writes to
        // the log, in place of its default.
        throw trelUnreadRequest{};
    }
    return 0;
}

// Decides whether the request may run and returns the status of the first check that fails, in
// this order: not yet running, no object manager or vault locked, vault changes held, client major
// version, client type, and, for Login::kUser rows only, the login and another user's exclusive
// use. A code with no row counts as Login::kUser, so it still needs a valid login before Dispatch
// reports it unknown. Example: before start-up has finished, code 118 (kAnyoneAtStartUp) gets past
// the first check while code 29 (kAnyone) gets TREL_ERR_NOT_READY; once running, code 29 returns 0
// with no login.
int32_t trelRequestPortWorker::Admit(bool running)
{
    trelObjectManager* om = trel_GetObjectManager();
    const Code* row = FindCode(m_header.GetRequestCode());
    const Login rule = row ? row->login : Login::kUser;
    if (!running && rule != Login::kAnyoneAtStartUp)
        return TREL_ERR_NOT_READY;
    if (!om || om->IsVaultLocked())
        return TREL_ERR_LOCKED;
    // A journal left pending for the next start: nothing may change the
    // vault before its recovery (trelVaultChangeHold.h).
    if (row && row->effect == Effect::kChangesVault && trel_AreVaultChangesHeld())
        return TREL_ERR_LOCKED;
    // Only the major parts are compared, so any client build of the server's major version passes,
    // and older and newer clients get different statuses.
    int clientMajor = trelVersion::GetMajorVersion(static_cast<uint32_t>(m_header.GetClientBuild()));
    int serverMajor = trelVersion().GetCurrentMajorVersion();
    if (clientMajor < serverMajor)
        return TREL_ERR_CLIENT_OLDER;
    if (clientMajor > serverMajor)
        return TREL_ERR_CLIENT_NEWER;
    // Checked before authentication, so a client type of 0 is refused with status 14 without any
    // login attempt.
    if (m_header.GetClientType() == 0)
        return 14;
    // Rows with kAnyone or kAnyoneAtStartUp are admitted here without the user name or password
    // being checked.
    if (rule != Login::kUser)
        return 0;
    trelLoginThrottle& throttle = trelLoginThrottle::Instance();
    // Begin is keyed by the peer's address text set in ProcessRequest; a peer the throttle does
    // not admit gets no acknowledgement, as CloseUnanswered skips every answer.
    trelLoginThrottle::Login login = throttle.Begin(m_strPeer);
    if (!login.IsAdmitted())
        throw CloseUnanswered{};
    // May hold this worker before the password is checked; the shutdown event is handed to the
    // throttle along with the login.
    throttle.Wait(login, m_pShutdownEvent);
    int32_t authenticated = trel_NetAuthenticate(m_header.GetUser(), m_header.GetPassword());
    // Each attempt, passed or failed, is reported back to the throttle under the user name with
    // its result.
    throttle.Finish(login, m_header.GetUser(), authenticated, u"request");
    if (authenticated != 0)
        return authenticated;
    // Checked only after a successful login: when another user holds the vault exclusively, this
    // user gets TREL_ERR_LOCKED.
    if (om->IsOtherExclusiveUser(m_header.GetUser()))
        return TREL_ERR_LOCKED;
    return 0;
}

// Serves the one connection assigned to the worker from start to close: reads the header, admits,
// acknowledges, dispatches to the code's handler, logs, then frees the request's body budget and
// closes the socket. Every exception thrown from preparing the socket on is caught and logged
// here, so a failing request does not end the worker thread. Always returns 0.
int trelRequestPortWorker::ProcessRequest()
{
    // A wake without a connection, such as Join's, returns before any state is touched.
    if (!m_bBusy.load() && !m_bAssigned.load())
        return 0;
    trelSocketHandle s = m_socket.load(std::memory_order_acquire);
    // An assigned flag without a socket is lowered and nothing is served.
    if (s == TREL_INVALID_SOCKET) {
        m_bAssigned.store(false);
        return 0;
    }
    // Installed by the thread's first request and kept for its life.
    trel_EnsureCrashHandler();
    trelObjectManager* om = trel_GetObjectManager();
    // With no object manager, or before it reports running, the request is served as not running:
    // Admit refuses every code but the start-up one, and the back-end blocker is not engaged.
    bool running = om && om->IsServerRunning();
    trelTimer timer;
    // Timing lines are written only when the object manager's registry parameters enable them.
    bool timing = om && om->GetRegParams().m_bEnableTiming;
    // Before start-up has finished the back-end worker is not paused.
    trelDisableBackEndThread blocker = om ? om->GetBackEndBlocker() : trelDisableBackEndThread(nullptr);
    if (running)
        blocker.Disable();
    if (timing)
        timer.Start();
    // Set once the start is logged, so only admitted requests get a finish line and a REQUESTEND
    // line, and they get them even when their handler throws.
    bool started = false;
    // Nothing of the previous request may speak for this one: a header that
    // cannot be read leaves these fields empty, not the last client's.
    {
        trelRequestHeader fresh;
        trel_AssignFields(m_header, fresh);
    }
    // The default reason for a trelUnreadRequest; ReceiveHeader and ReceiveRecord replace it with
    // the reason they found.
    m_strUnreadReason = u"the request record could not be read";
    // The address the listener handed over is used when it gave one; for an AF_UNSPEC peer it is
    // read from the socket. This text keys the login throttle and the repeated log lines.
    m_strPeer = m_assignedPeer.ss_family == AF_UNSPEC ? trelLoginThrottle::PeerAddress(s)
                                                      : trelLoginThrottle::AddressText(m_assignedPeer);
    try {
        // Skipped when the listener found the options already on the accepted socket; otherwise
        // they are set here with the receive time-out.
        if (!m_bAssignedPrepared)
            trel_PrepareAcceptedSocket(s, TREL_RECEIVE_TIMEOUT_MS);
        int32_t status = ReceiveHeader();
        if (status == 0)
            status = Admit(running);
        // When nothing more is read from the client (a refusal, or a handler
        // that only answers), the acknowledgement is held back and leaves
        // with the answer and the end of the connection.
        const Code* row = FindCode(m_header.GetRequestCode());
        // Example: an admitted Ping (code 10, Body::kNone) or any refused request gets its
        // acknowledgement only as the socket closes, while an admitted CheckIn (code 61,
        // Body::kRecord) gets it at once, before the client sends its body. A code with no row is
        // held as well.
        if (status != 0 || !row || row->body == Body::kNone)
            trel_HoldSocketWrites(s, true);
        trelResponseInfo ack;
        // The acknowledgement carries the status from ReceiveHeader or Admit, 0 meaning admitted,
        // with an empty message.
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
            // Runs only after the acknowledgement, so a handler that reads a body reads it now,
            // from a client that has been told it was admitted.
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
        // File errors carry the socket's OS error number and, like archive errors, go through the
        // per-peer repeated log.
        trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                         u"trelRequestHandler::ProcessRequest (CFileException) Error: %s, Request: %d",
                         trel_Format(u"socket error %d", e.GetOsError()), m_header.GetRequestCode());
    } catch (const std::bad_alloc&) {
        // Running out of memory is logged every time, not through the per-peer repeated log.
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestHandler::ProcessRequest (CMemoryException) Error: %s, Request: %d",
                        u"out of memory", m_header.GetRequestCode());
    } catch (const trelSEHException& e) {
        // The crash log names the request code, project and user from the header, which hold a
        // default header's values if the header was never read.
        e.WriteCrashLog(trel_Format(u"trelRequestPortWorker(): REQ: %d  PROJECT: %s  User: %s",
                                    m_header.GetRequestCode(), m_header.GetProject(), m_header.GetUser()));
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelRequestHandler::ProcessRequest(trelSEHException) caught. Data is in stack.log");
    } catch (...) {
        // Any other exception ends the request with a repeated log line for the peer; the socket
        // is still closed below.
        trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                         u"trelRequestPortWorker(): Unhandled Exception REQUEST: %d User: %s\r\n",
                         m_header.GetRequestCode(), m_header.GetUser());
    }
    if (started) {
        trel_GetEventLog().LogRequestFinish(&m_header);
        if (timing) {
            // The time runs from before the header was read, so throttle waits and the login
            // count, to after the handler and any catch.
            timer.Stop();
            trel_LogMessage(TREL_LOG_TIMING, u"REQUESTEND\t%d\t%d\t%.4f", ThreadId(), m_header.GetRequestCode(),
                            timer.GetElapsedSeconds());
        }
    }
    // The budget is given back before the peer can see the close.
    m_bodyReservations.clear();
    // So is what a large answer left free: a worker does not keep it for
    // the rest of its life (trelHeapReturn.h).
    (void)trel_ReturnHeapAfterWork();
    // The socket field is cleared before the close so this worker cannot use the closed handle;
    // the slot is given back after the close, and the assigned flag is lowered last.
    m_socket.store(TREL_INVALID_SOCKET, std::memory_order_release);
    trel_CloseServerSocket(s);
    m_peerSlot.Release();
    m_bAssigned.store(false, std::memory_order_release);
    return 0;
}

// Reads the record body of the current request into record. The limit comes from the code's row,
// so a handler whose row is not Body::kRecord ends the connection; a body over the limit, or over
// what the shared budget has left, closes the connection without an answer, though the
// acknowledgement has already gone out. Returns false only for a body that came but could not be
// read, or for a null record.
bool trelRequestPortWorker::ReceiveRecord(XMLObj* record)
{
    // A null record reads nothing and sets no reason, so the default reason is the one logged.
    if (!record)
        return false;
    const int32_t code = m_header.GetRequestCode();
    const int32_t limit = BodyLimitFor(Body::kRecord);
    XMLStoreBudget& budget = XMLStoreBudget::ForReceivedBodies();
    trelReceivedRecord got = trel_ReceiveRecord(m_socket.load(), *record, limit, budget);
    trel_NoteHeapWork(got.reservation.GetBytes());
    // The reservation is kept whatever the outcome and holds its share of the shared budget until
    // ProcessRequest clears the list after the request.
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
    // The store's own reason replaces the default, for the log line written when the request ends
    // unread.
    m_strUnreadReason = std::move(got.reason);
    return false;
}

// Gives the body limit of the current code only when its row reads the asked-for kind of body with
// the same reader; anything else is logged and the connection closed unanswered. Record rows name
// no reader in the table, so theirs is null. Example: ReceiveRecord in the handler of code 12
// (Body::kRecord) gets kSmall, while the same call from the handler of code 3 (Body::kRaw) ends
// the connection.
int32_t trelRequestPortWorker::BodyLimitFor(Body kind, trelBodyReader reader) const
{
    const int32_t code = m_header.GetRequestCode();
    const Code* row = FindCode(code);
    if (row && row->body == kind && row->read == reader)
        return row->bodyLimit;
    trel_LogMessage(TREL_LOG_ERRORA,
                    u"trelRequestPortWorker: the handler of request %d reads a body its row in the code table does "
                    u"not give; the connection is closed.",
                    code);
    throw CloseUnanswered{};
}

// Unlike BodyLimitFor, a mismatch here only logs and leaves the detail unset; the request goes on.
bool trelRequestPortWorker::UsageDetailIs(UsageDetail kind) const
{
    const int32_t code = m_header.GetRequestCode();
    const Code* row = FindCode(code);
    if (row && row->usageDetail == kind)
        return true;
    trel_LogMessage(TREL_LOG_ERRORA,
                    u"trelRequestPortWorker: the handler of request %d sets a usage-log detail its row in the code "
                    u"table does not give.",
                    code);
    return false;
}

// Example: the count overload called by the handler of code 44 (Detail::kCount) reaches the usage
// log, while the same call from code 43 (Detail::kNone) only writes the mismatch line.
void trelRequestPortWorker::SetUsageDetail(trelStringView document)
{
    if (UsageDetailIs(UsageDetail::kDocument))
        trel_GetEventLog().SetDocumentInfoDetail(&m_header, document);
}

// The count is narrowed to int for the event log.
void trelRequestPortWorker::SetUsageDetail(size_t count)
{
    if (UsageDetailIs(UsageDetail::kCount))
        trel_GetEventLog().SetArrayMoveDetail(&m_header, static_cast<int>(count));
}

void trelRequestPortWorker::SetUsageDetail(const trelCheckInInfo& checkIn)
{
    if (UsageDetailIs(UsageDetail::kCheckIn))
        trel_GetEventLog().SetCheckInDetail(&m_header, checkIn);
}

void trelRequestPortWorker::SetUsageDetail(const trelReportItem& report)
{
    if (UsageDetailIs(UsageDetail::kReport))
        trel_GetEventLog().SetReportDetail(&m_header, &report);
}

// False for a null record or a failed send; each caller decides what follows, most through
// trel_EndFailedSend.
bool trelRequestPortWorker::SendRecord(XMLObj* record)
{
    return record && trel_SendRecord(m_socket.load(), *record);
}

// ------------------------------------------------------------------ table

namespace {

// A raw-body row's reader: that of the type its handler reads.
template <typename Body>
constexpr trelBodyReader Read = &trel_ReadBody<Body>;

} // namespace

// The request codes, each with its handler, body kind, body limit, login rule, vault effect, usage
// detail and, for raw bodies, its reader; a code with no row is unknown. The table is constexpr
// and checked at compile time, so a bad row stops the build rather than a request. Codes may share
// a handler: 9, 15 and 49 all run NoOperation, and 37 and 90 run GetCustomPropertyNames.
std::span<const trelRequestPortWorker::Code> trelRequestPortWorker::Codes()
{
    using W = trelRequestPortWorker;
    using Detail = UsageDetail;
    using trelRequestBodyLimits::kCheckIn;
    using trelRequestBodyLimits::kLists;
    using trelRequestBodyLimits::kNotes;
    using trelRequestBodyLimits::kSmall;
    // Limits by what the code's body holds: kSmall a few names, labels and
    // flags; kNotes a free-text note or comment; kLists lists of documents,
    // revisions, search criteria or report items; kCheckIn the check-in
    // record with its configurations, properties and references.
    static constexpr Code kCodes[] = {
        {1, &W::GetServerTime, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {3, &W::DeleteDocument, Body::kRaw, kSmall, Login::kUser, Effect::kChangesVault, Detail::kDocument,
         Read<trelNameBody>},
        {5, &W::GetDocumentInfo, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kDocument,
         Read<trelNameBody>},
        {7, &W::ReleaseOwnership, Body::kRaw, kSmall, Login::kUser, Effect::kChangesVault, Detail::kNone,
         Read<trelNameBody>},
        {8, &W::TakeOwnership, Body::kRaw, kSmall, Login::kUser, Effect::kChangesVault, Detail::kDocument,
         Read<trelNameBody>},
        {9, &W::NoOperation, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {10, &W::Ping, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {11, &W::GetNextRevisions, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelRevisionBody>},
        {12, &W::GetDocumentSummary, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {13, &W::GetPreviewBitmapRecord, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {14, &W::GetExistingRevisions, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {15, &W::NoOperation, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {16, &W::GetExistingRevisions2, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {17, &W::ChangePassword, Body::kRaw, kSmall, Login::kUser, Effect::kChangesVault, Detail::kNone,
         Read<trelPasswordBody>},
        {18, &W::AddNote, Body::kRaw, kNotes, Login::kUser, Effect::kChangesVault, Detail::kNone, Read<trelNoteBody>},
        {19, &W::GetPropertiesDefData, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelRevisionBody>},
        {21, &W::MoveDocument, Body::kRaw, kSmall, Login::kUser, Effect::kChangesVault, Detail::kDocument,
         Read<trelMoveBody>},
        {24, &W::GetDocumentRevisions, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelRevisionListBody>},
        {25, &W::GetStoredFileProperty, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelCustomPropertyBody>},
        {27, &W::GetStoredFilePropertyNames, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelRevisionBody>},
        {29, &W::GetGlobalSettings, Body::kRecord, kSmall, Login::kAnyone, Effect::kKeepsVault, Detail::kNone},
        {30, &W::CheckForCircularReference, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelDocumentPairBody>},
        {31, &W::CreateProject, Body::kRaw, kSmall, Login::kUser, Effect::kChangesVault, Detail::kNone,
         Read<trelProjectInfoBody>},
        {32, &W::GetProjectInfo, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {33, &W::SetProjectInfo, Body::kRaw, kSmall, Login::kUser, Effect::kChangesVault, Detail::kNone,
         Read<trelProjectInfoBody>},
        {35, &W::GetDocumentSummaryWithProperties, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelRevisionBody>},
        {36, &W::GetUserNames, Body::kRaw, kSmall, Login::kAnyone, Effect::kKeepsVault, Detail::kNone,
         Read<trelIgnoredValueBody>},
        {37, &W::GetCustomPropertyNames, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelIgnoredValueBody>},
        {38, &W::GetDocumentProjects, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameListBody>},
        {39, &W::GetDocumentSummaries, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelDocumentListBody>},
        {40, &W::GetDocumentsProperties, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelDocumentListBody>},
        {41, &W::GetConfigurations, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelDocumentListBody>},
        {42, &W::GetPropertyValues, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelPropertyValuesBody>},
        {43, &W::ReleaseOwnershipList, Body::kRaw, kLists, Login::kUser, Effect::kChangesVault, Detail::kNone,
         Read<trelNameListBody>},
        {44, &W::TakeOwnershipList, Body::kRaw, kLists, Login::kUser, Effect::kChangesVault, Detail::kCount,
         Read<trelNameListBody>},
        {45, &W::MoveDocumentList, Body::kRaw, kLists, Login::kUser, Effect::kChangesVault, Detail::kCount,
         Read<trelMoveListBody>},
        {46, &W::IsAdmin, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {47, &W::GetUserInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {48, &W::SetUserInfo, Body::kRecord, kNotes, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {49, &W::NoOperation, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {50, &W::GetRevisionFileSize, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelRevisionBody>},
        {51, &W::GetClientTree, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelClientTreeBody>},
        {53, &W::GetDocumentTimes, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelDocumentTimesBody>},
        {54, &W::GetProjectHierarchy, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {55, &W::SetDocProperties, Body::kRaw, kLists, Login::kUser, Effect::kChangesVault, Detail::kNone,
         Read<trelSetPropertiesBody>},
        {56, &W::BumpRevision, Body::kRaw, kNotes, Login::kUser, Effect::kChangesVault, Detail::kDocument,
         Read<trelBumpBody>},
        {57, &W::BumpRevisions, Body::kRaw, kLists, Login::kUser, Effect::kChangesVault, Detail::kNone,
         Read<trelArrayBumpBody>},
        {58, &W::GetBumpRevisions, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameListBody>},
        {59, &W::GetTreeBranch, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelTreeBranchBody>},
        {60, &W::GetDocumentInfo2, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kDocument},
        {61, &W::CheckIn, Body::kRecord, kCheckIn, Login::kUser, Effect::kChangesVault, Detail::kCheckIn},
        {62, &W::GetQVDData, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {63, &W::GetReport, Body::kRecord, kLists, Login::kUser, Effect::kKeepsVault, Detail::kReport},
        {64, &W::DeleteRev, Body::kRecord, kLists, Login::kUser, Effect::kChangesVault, Detail::kDocument},
        {65, &W::GetCustPropInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {66, &W::GetStatusInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {67, &W::SetStatusSet, Body::kRecord, kLists, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {68, &W::FindNext, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {69, &W::GenerateFindReport, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {70, &W::RenameDoc, Body::kRecord, kSmall, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {71, &W::GetAcadDrawingInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {72, &W::SetForwardDocsCreatedTime, Body::kRecord, kLists, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {73, &W::RestoreRev, Body::kRecord, kLists, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {74, &W::GetGroups, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {75, &W::GetGroupUsers, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {76, &W::IsTopLevel, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {77, &W::GetZqMappingInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {78, &W::GetOleMappingInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {79, &W::GetPropertyInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {80, &W::SetTreeUpdateMode, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {81, &W::GetTreeUpdateMode, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {82, &W::GetDocStatus, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {83, &W::GetUpdateStamp, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {84, &W::GetRevisionLevel, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {85, &W::GetVaultStatus, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {86, &W::CanVaultUseDirectory, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {87, &W::GetNonRevManagedDocPath, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {88, &W::GetReferencesAsUsed, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelTierReferencesBody>},
        {89, &W::GetReferencesWithLatest, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelTierReferencesBody>},
        {90, &W::GetCustomPropertyNames, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelIgnoredValueBody>},
        {92, &W::GetDocRevInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {100, &W::SetOwnership, Body::kRecord, kSmall, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {101, &W::ReplaceFile, Body::kRecord, kNotes, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {102, &W::RollbackToRev, Body::kRecord, kSmall, Login::kUser, Effect::kChangesVault, Detail::kDocument},
        {103, &W::GetMarbleformVersion, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {104, &W::ValidateStatusValues, Body::kRecord, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {105, &W::GetValidStatuses, Body::kRecord, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {106, &W::GetRevSchemeInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {107, &W::GenerateAdvFindReport, Body::kRecord, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {108, &W::AdvFind, Body::kRecord, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {109, &W::AddAttachment, Body::kRecord, kLists, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {110, &W::RemoveAttachment, Body::kRecord, kSmall, Login::kUser, Effect::kChangesVault, Detail::kNone},
        {111, &W::GetQVDData2, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {112, &W::GetWhereUsedInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {113, &W::GetDocAccessInfo, Body::kRecord, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kDocument},
        {114, &W::GetCreatedTimesAndOwners, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameListBody>},
        {115, &W::GetLastChangeTime, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {116, &W::GetDocumentOwners, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameListBody>},
        {117, &W::AdvFindNext, Body::kRecord, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {118, &W::GetStartupStatus, Body::kNone, 0, Login::kAnyoneAtStartUp, Effect::kKeepsVault, Detail::kNone},
        {119, &W::GetNextRevisionsUsingStatus, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelRevisionStatusBody>},
        {120, &W::GetStoredUserName, Body::kNone, 0, Login::kUser, Effect::kKeepsVault, Detail::kNone},
        {121, &W::GetRevisionTimes, Body::kRaw, kLists, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelGivenRevisionTimesBody>},
        {123, &W::GetProjectDocuments, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {124, &W::GetProjectDocumentCount, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {125, &W::GetSubProjects, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {126, &W::GetProjectDocumentsForUser, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelNameBody>},
        {127, &W::GetPreviewBitmap, Body::kRaw, kSmall, Login::kUser, Effect::kKeepsVault, Detail::kNone,
         Read<trelPreviewBody>},
    };
    static_assert(trel_CodesAscending(std::span<const Code>(kCodes)), "one row per code, sorted by code");
    static_assert(std::ranges::all_of(kCodes,
                                      [](const Code& c) {
                                          // Example: row 1 passes with Body::kNone and limit 0; a
                                          // Body::kRaw row without its Read entry fails, because
                                          // trailing members left out of the initializer are
                                          // value-initialized to null, and a Body::kRecord row
                                          // given a reader fails the same test.
                                          return c.code >= 1 && c.handler != nullptr && c.effect != Effect::kUnsaid &&
                                                 (c.body == Body::kNone) == (c.bodyLimit == 0) && c.bodyLimit >= 0 &&
                                                 (c.body == Body::kRaw) == (c.read != nullptr);
                                      }),
                  "every row has a handler, says whether it changes the vault, has a limit exactly when it reads a "
                  "body, and a reader exactly when that body is raw");
    // The span points into the static array, so it stays valid for the program's whole life.
    return kCodes;
}

// Null for a code with no row, which callers treat each in their own way: Admit asks for a login,
// ProcessRequest holds back the acknowledgement, Dispatch logs the code as unknown and
// BodyLimitFor closes the connection.
const trelRequestPortWorker::Code* trelRequestPortWorker::FindCode(int32_t code)
{
    return trel_FindCode(Codes(), code);
}

void trelRequestPortWorker::Dispatch()
{
    int32_t code = m_header.GetRequestCode();
    const Code* row = FindCode(code);
    // An unknown code has already had its status-0 acknowledgement, held back until the close, and
    // gets no other answer.
    if (!row) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelRequestPortWorker() Unknown request: %d.", code);
        return;
    }
    (this->*(row->handler))();
}

// --------------------------------------------------------------- handlers

void trelRequestPortWorker::GetServerTime()
{
    // The reply is written raw, not as a record: the server's time as seconds since the epoch, in
    // 32 bits.
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    out->WriteUInt32(static_cast<uint32_t>(::time(nullptr)));
    out.Close();
}

// The held acknowledgement, sent at the close, is the only answer codes 9, 15 and 49 get.
void trelRequestPortWorker::NoOperation() {}

void trelRequestPortWorker::Ping()
{
    // Nothing is sent beyond the acknowledgement; the ping shows only in the detail log.
    trel_LogMessage(TREL_LOG_DETAIL2, u"Ping received.");
}

void trelRequestPortWorker::GetGlobalSettings()
{
    // A Login::kAnyone row, so these settings go to clients that gave no valid login, once the
    // server is running.
    trelRequestGetGlobalSettings request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // Without an object manager the response carries a default-made settings object.
    auto settings = std::make_unique<trelGlobalSettings>();
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetGlobalSettings(*settings);
    trelResponseGetGlobalSettings response;
    // release hands the raw pointer to the response and leaves the unique_ptr empty.
    response.SetInfo(settings.release(), true);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::IsAdmin()
{
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    // A raw reply: a status word of 0, then 1 or 0 for whether the header's user is an
    // administrator.
    out->WriteUInt32(0);
    out->WriteUInt32(trel_NetIsAdmin(m_header.GetUser()) ? 1 : 0);
    out.Close();
}

void trelRequestPortWorker::SetForwardDocsCreatedTime()
{
    trelRequestSetForwardDocsCreatedTime request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // With no object manager the result stays 16, a failure, so the reply says 0.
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
    // The 74 is this handler's own code in the table.
    trelRequestInfoNoParams request(74);
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelStringArray groups;
    // With no object manager the answer is an empty list.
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
    // The request's fields are not used: every client gets a default-made response, as the row's
    // Effect::kKeepsVault says.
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
    // Every client is told mode 1, whatever it asked to set before.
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
    // A status is put in only when the object manager fills one; otherwise the default-made
    // response goes out.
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
    // && binds tighter than ?: and stops at a false left side, so for a non-administrator the path
    // is never looked at; a missing directory and a missing right both give 0.
    response.SetCanUseDirectory(admin && trel_IsDirectory(request.GetDirectory()) ? 1 : 0);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetLastChangeTime()
{
    // Stays 0 when there is no object manager.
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
    // 16 stands when there is no object manager; the name follows the status only when it is 0, so
    // a reader must look at the status word first.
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
    // Code 118 is the only row allowed past the not-running check, so this reply may be asked for
    // during start-up; with no object manager it says not running, with percent and stage 0.
    int running = 0, lower = 0, upper = 100, percent = 0, stage = 0;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetStartupStatus(&running, &lower, &upper, &percent, &stage);
    trelRawSocketFile file(m_socket.load(), 1);
    trelSocketStoreArchive out(file);
    out->WriteUInt32(0);
    // running is sent as 1 for any nonzero value the object manager gave.
    out->WriteUInt32(running ? 1 : 0);
    out->WriteUInt32(0);
    out->WriteUInt32(100);
    out->WriteUInt32(static_cast<uint32_t>(percent));
    out->WriteUInt32(static_cast<uint32_t>(stage));
    out.Close();
}
