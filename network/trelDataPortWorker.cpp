// The data port's worker.
#include "network/trelDataPortWorker.h"

#include "foundation/trelStagingNames.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/trelCrashHandler.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelRepeatedLogLines.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultChangeHold.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "network/trelCodeTable.h"
#include "network/trelLoginThrottle.h"
#include "network/trelNetAccess.h"
#include "network/trelPeerConnections.h"
#include "network/trelSocketIo.h"
#include "platform/trelCaseFold.h"
#include "platform/trelDiskSpace.h"
#include "platform/trelFileSystem.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"
#include "server/EventLog.h"
#include "server/trelObjectManager.h"

#include <chrono>
#include <csignal>
#include <mutex>
#include <new>
#include <set>
#include <unistd.h>

namespace {

// Pause between attempts to claim and open a staging name. It is atomic so tests can shorten it
// while workers are running.
std::atomic<uint32_t> g_stagingRetryPauseMs{2000};
// With four attempts and the default 2000 ms pause, an upload waits up to about 6 s for a held
// name before it fails.
constexpr int kStagingAttempts = 4;

int64_t ClockMs()
{
    // Steady-clock milliseconds, used only to time downloads for the event log.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The staging names open for writing in this process (uploads and revision
// bumps) stand in for the deny-write share mode.
using StagingClaim = trelStagingClaim;

// The names that start-up recovery takes for left-over temporary files.
bool IsTemporaryFileName(trelStringView name)
{
    // Case is folded, so ".TREL~X.TMP" matches too. At least 10 characters are needed because the
    // prefix and suffix together take 10; ".trel~.tmp" is the shortest match.
    const trelString folded = trel_FoldCase(name);
    return folded.size() >= 10 && folded.compare(0, 6, u".trel~") == 0 &&
           folded.compare(folded.size() - 4, 4, u".tmp") == 0;
}

std::atomic<uint32_t> g_uploadCounter{0};

// A name of that kind for an upload's bytes until they are whole.
trelString UploadTemporaryName()
{
    // The process id plus a process-wide counter give each upload its own name, for example
    // ".trel~up1234_0.tmp". These names match IsTemporaryFileName, so a client cannot upload under
    // one of them.
    return trel_Format(u".trel~up%d_%u.tmp", static_cast<int>(::getpid()), g_uploadCounter.fetch_add(1));
}

// The free space of the vault's disk that uploads in progress have still to
// fill, so that uploads running side by side cannot each count the same
// space as theirs.
class UploadSpace {
public:
    // True, and the bytes counted as promised, when the disk has room for
    // them above the reserve; free: what the disk reported.
    bool Reserve(uint64_t bytes, uint64_t reserve, uint64_t& free, trelWinError& error)
    {
        // One lock covers both reading the free space and updating m_promised, so two uploads
        // cannot both count the same free bytes.
        trelPlainLock lock(m_mutex);
        error = trel_GetFreeDiskSpace(trel_GetVaultRoot(), free);
        if (error != kWinErrorSuccess)
            return false;
        // The subtractions are done in steps, so none can go below zero. Example: 1000 MB free,
        // 100 MB reserve, 850 MB promised leaves 50 MB, so 40 MB fits and 60 MB is refused.
        if (free < reserve || free - reserve < m_promised || free - reserve - m_promised < bytes)
            return false;
        m_promised += bytes;
        return true;
    }
    // Bytes that are on the disk now, or will never come.
    void Release(uint64_t bytes)
    {
        trelPlainLock lock(m_mutex);
        // Clamped to what is promised, so releasing more than was promised cannot wrap around.
        m_promised -= std::min(bytes, m_promised);
    }

private:
    trelPlainMutex m_mutex;
    uint64_t m_promised TREL_GUARDED_BY(m_mutex) = 0;
};

UploadSpace& Space()
{
    // One instance for the whole process, created on first use.
    static UploadSpace space;
    return space;
}

// Gives back what an upload promised and did not write.
class SpacePromise {
public:
    // m_left is the part of the promise not yet written. Written gives bytes back as they reach
    // the disk, where the free space reported now counts them, and the destructor gives back
    // whatever an early stop left over.
    explicit SpacePromise(uint64_t bytes) : m_left(bytes) {}
    ~SpacePromise() { Space().Release(m_left); }
    SpacePromise(const SpacePromise&) = delete;
    SpacePromise& operator=(const SpacePromise&) = delete;
    void Written(uint64_t bytes)
    {
        bytes = std::min(bytes, m_left);
        m_left -= bytes;
        Space().Release(bytes);
    }

private:
    uint64_t m_left;
};

} // namespace

int trelDataPortWorker::RemoveStaleStagingFiles(int64_t now)
{
    const trelString root = trel_GetVaultRoot();
    // With no vault root there is no staging folder, and 0 files are removed.
    if (root.empty())
        return 0;
    const trelString folder = trel_Format(u"%s_temp", root);
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != kWinErrorSuccess)
        return 0;
    int removed = 0;
    for (const trelFileInfo& entry : entries) {
        // Skips directories, links and young files. A file exactly kStagingFileLifetime seconds
        // older than now stays; one a second older goes.
        if (entry.isDirectory || entry.isSymlink || now - entry.modifiedTime <= kStagingFileLifetime)
            continue;
        // Claimed for the check and the delete: an upload of the same name
        // that starts meanwhile waits, and one in progress keeps its files.
        StagingClaim claim(entry.name);
        // A name an upload holds is skipped this round and looked at again on the next call.
        if (!claim.TryClaim())
            continue;
        const trelString path = folder + u"\\" + entry.name;
        trelFileInfo info;
        // Checked again while the name is claimed: the listing may be stale, and an upload may
        // have replaced the file since.
        if (trelFileSystem::GetInfo(path, info) != kWinErrorSuccess || info.isDirectory || info.isSymlink ||
            now - info.modifiedTime <= kStagingFileLifetime)
            continue;
        const trelWinError error = trelFileSystem::DeleteFile(path);
        if (error == kWinErrorSuccess) {
            ++removed;
            trel_LogMessage(TREL_LOG_NORMAL, u"trelDataPortWorker::RemoveStaleStagingFiles() -- Removed %s.", path);
        } else {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataPortWorker::RemoveStaleStagingFiles() -- DeleteFile(%s) failed with: %s (%d).",
                            path, trel_GetErrorText(error), error);
        }
    }
    // Counts only files actually deleted; failed deletes are logged and not counted.
    return removed;
}

void trelDataPortWorker::SetStagingRetryPauseForTests(uint32_t milliseconds)
{
    g_stagingRetryPauseMs.store(milliseconds);
}

trelDataPortWorker::trelDataPortWorker(trelEvent* shutdownEvent) : m_pShutdownEvent(shutdownEvent)
{
    m_bAutoDelete = false; // the pool owns its workers
    // sendfile has no MSG_NOSIGNAL: a client that leaves during a transfer
    // must fail the send, not end the process.
    static std::once_flag ignorePipe;
    // call_once makes the first worker set this for the whole process; later workers leave it as
    // it is.
    std::call_once(ignorePipe, [] { ::signal(SIGPIPE, SIG_IGN); });
}

trelDataPortWorker::~trelDataPortWorker()
{
    Join();
}

bool trelDataPortWorker::Start()
{
    // m_bStarted tells Join whether there is a thread to wait for.
    m_bStarted = CreateThread(false);
    return m_bStarted;
}

void trelDataPortWorker::Join()
{
    if (m_bStarted) {
        // Waking the worker makes it check the shutdown event again. The wait returns only once
        // the thread leaves its loop, which needs that event set.
        m_wakeEvent.Set();
        GetHandle().WaitForExit();
        m_bStarted = false;
    }
}

trelDataPortLimits trelDataPortLimits::FromSettings()
{
    trelDataPortLimits limits;
    // Each limit comes from the server settings with its default. A header deadline of 0 turns the
    // deadline off, and a rate or span of 0 turns pacing off.
    limits.headerDeadlineMs = trel_GetServerRegDWORD(TREL_DATA_HEADER_DEADLINE_VALUE, TREL_HEADER_DEADLINE_DEFAULT_MS);
    limits.minRate = trel_GetServerRegDWORD(TREL_UPLOAD_MIN_RATE_VALUE, TREL_UPLOAD_MIN_RATE_DEFAULT);
    limits.rateSpanMs = trel_GetServerRegDWORD(TREL_UPLOAD_RATE_SPAN_VALUE, TREL_UPLOAD_RATE_SPAN_DEFAULT_MS);
    return limits;
}

trelDataPortWorker::BodyPace::BodyPace(const trelDataPortLimits& limits)
    : enabled(limits.minRate > 0 && limits.rateSpanMs > 0), span(limits.rateSpanMs)
{
    // Bytes due per span, for example 1024 B/s × 10000 ms / 1000 = 10240. The product is taken in
    // 64 bits, and the result is at least 1, so even a tiny rate demands some progress.
    need = std::max<uint64_t>(1, uint64_t{limits.minRate} * limits.rateSpanMs / 1000);
    spanEnd = std::chrono::steady_clock::now() + span;
}

void trelDataPortWorker::Assign(trelSocketHandle s, const trelDataPortLimits& limits, trelPeerConnections::Slot slot)
{
    // The limits and slot are stored before the socket is published with release. A worker that
    // sees the socket through its acquire load therefore sees them too.
    m_limits = limits;
    m_peerSlot = std::move(slot);
    m_socket.store(s, std::memory_order_release);
    m_bBusy.store(true, std::memory_order_release);
    m_wakeEvent.Set();
}

bool trelDataPortWorker::InitInstance()
{
    for (;;) {
        // A worker built without a shutdown event leaves at once; it serves only through direct
        // Execute calls.
        if (!m_pShutdownEvent || m_pShutdownEvent->IsSet())
            break;
        // Set with each connection handed over, and by Join after the stop
        // event: an idle worker sleeps until one of them comes.
        m_wakeEvent.Wait();
        // A wake with no socket, such as the one from Join, just loops back to the shutdown check.
        if (m_socket.load(std::memory_order_acquire) != TREL_INVALID_SOCKET) {
            Execute();
            // Execute has closed the connection by now, so the worker is marked free again.
            m_bBusy.store(false, std::memory_order_release);
        }
    }
    // A connection handed over as the shutdown came is not served.
    trelSocketHandle left = m_socket.exchange(TREL_INVALID_SOCKET);
    if (left != TREL_INVALID_SOCKET)
        trel_CloseServerSocket(left);
    m_peerSlot.Release();
    return false;
}

void trelDataPortWorker::Execute()
{
    // Execute may also be called directly after Assign, without the loop; it does nothing without
    // a socket.
    trelSocketHandle s = m_socket.load(std::memory_order_acquire);
    if (s == TREL_INVALID_SOCKET)
        return;
    // A socket file still bound means another connection is in use, so this one is closed
    // unserved.
    if (!m_socketFile.AttachSocket(s, 1)) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelDataPortWorker::Execute() -- Socket file already bound; connection refused.");
        m_socket.store(TREL_INVALID_SOCKET);
        trel_CloseServerSocket(s);
        return;
    }
    trel_PrepareAcceptedSocket(s, TREL_DATA_RECEIVE_TIMEOUT_MS);
    // Taken now: once a peer has reset the connection its address is gone.
    m_strPeer = trelLoginThrottle::PeerAddress(s);
    const trelString& peer = m_strPeer;
    // The code and the request's fields are due within the deadline; the
    // first answer or an upload's body ends it.
    m_bInBody = false;
    if (m_limits.headerDeadlineMs > 0)
        m_socketFile.SetDeadline(std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(m_limits.headerDeadlineMs));
    uint32_t code = 0;
    try {
        // If fewer than 4 bytes of code arrive, the connection is closed without an answer.
        if (ReadU32(code)) {
            // Kept because one handler serves several codes and branches on which one came, as
            // CheckUpdates does.
            m_nCode = code;
            // A binary search over the sorted table; an unknown code is logged and the connection
            // closed unanswered.
            const Code* row = trel_FindCode(Codes(), static_cast<int32_t>(code));
            if (row)
                (this->*(row->handler))();
            else
                trel_LogMessage(TREL_LOG_ERRORA, u"trelDataPortWorker() Unknown request: %d.", code);
        }
    } catch (const trelFileException& e) {
        // Timed-out and cut connections: a hostile peer's are written once a
        // minute with their count (trelRepeatedLogLines.h).
        if (e.GetCause() == trelFileException::kTooSlow && m_bInBody)
            trel_LogRepeated(TREL_LOG_ERRORX, peer,
                             u"trelDataPortWorker: %s sent the data of request %d slower than %u bytes a second; "
                             u"connection closed.",
                             peer, code, m_limits.minRate);
        else if (e.GetCause() == trelFileException::kTooSlow)
            trel_LogRepeated(TREL_LOG_ERRORX, peer,
                             u"trelDataPortWorker: %s did not send request %d within %u ms; connection closed.", peer,
                             code, m_limits.headerDeadlineMs);
        else
            trel_LogRepeated(TREL_LOG_ERRORX, peer, u"trelDataPortWorker::InitInstance() - CFileException(): %s (%d)",
                             trel_GetErrorText(static_cast<uint32_t>(e.GetOsError())), e.GetOsError());
    } catch (const std::bad_alloc&) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::InitInstance() - CMemoryException()");
    } catch (const trelArchiveException&) {
        trel_LogRepeated(TREL_LOG_ERRORX, peer, u"trelDataPortWorker::InitInstance() - CArchiveException()");
    } catch (const trelSEHException& e) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::Execute() -- Caught SEH Exception.");
        // The crash log is tagged with the request code so the failing request can be identified.
        e.WriteCrashLog(trel_Format(u"Data Port Request: %d", code));
    } catch (...) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::Execute() -- Unhandled exception, request %d.", code);
    }
    // Every path, including every catch, ends here, so the socket and the peer's slot are given
    // back after each request.
    CloseConnection();
}

std::span<const trelDataPortWorker::Code> trelDataPortWorker::Codes()
{
    using W = trelDataPortWorker;
    // Handlers shared by several codes tell them apart through m_nCode. The assert makes an
    // out-of-order or repeated row fail the build.
    static constexpr Code kCodes[] = {
        {2000, &W::SendToServer},    {2001, &W::SendToClient},       {2002, &W::SendToClient},
        {3000, &W::SendUpdateFile},  {3001, &W::AnswerVersionProbe}, {3002, &W::CheckUpdates},
        {3003, &W::ListUpdateFiles}, {3004, &W::CheckUpdates},       {3005, &W::CheckUpdates},
    };
    static_assert(trel_CodesAscending(std::span<const Code>(kCodes)), "one row per code, sorted by code");
    return kCodes;
}

void trelDataPortWorker::CloseConnection()
{
    // An exchange leaves the member invalid, so a second call or the loop's clean-up cannot close
    // the socket twice.
    trelSocketHandle s = m_socket.exchange(TREL_INVALID_SOCKET);
    // Detached before the close, so the socket file never refers to a closed handle.
    m_socketFile.DetachSocket();
    if (s != TREL_INVALID_SOCKET)
        trel_CloseServerSocket(s);
    m_peerSlot.Release();
}

// ------------------------------------------------------------------ wire

bool trelDataPortWorker::ReadU32(uint32_t& value)
{
    std::string bytes = ReadBytes(4);
    // A short read means the peer closed; value is left untouched.
    if (bytes.size() != 4)
        return false;
    value = 0;
    // Little-endian: bytes 01 02 00 00 give 0x201, that is 513.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[i]);
    return true;
}

std::string trelDataPortWorker::ReadBytes(uint32_t n)
{
    std::string out;
    while (out.size() < n) {
        size_t at = out.size();
        // The string grows only as bytes arrive, piece by piece, so a huge length claimed by a
        // peer is not allocated before its data comes.
        size_t piece = std::min<size_t>(kChunk, n - at);
        out.resize(at + piece);
        size_t got = m_socketFile.Read(out.data() + at, piece);
        out.resize(at + got);
        // A read of 0 means the peer closed. The shorter string is returned, and callers compare
        // its size with what they asked for.
        if (got == 0)
            break;
    }
    return out;
}

bool trelDataPortWorker::ReadAnsi(trelString& text, uint32_t maxBytes)
{
    text.clear();
    uint32_t n = 0;
    if (!ReadU32(n))
        return false;
    // Read as signed: 0, or a length with the top bit set such as 0xFFFFFFFF, gives empty text and
    // success, with nothing more read.
    if (static_cast<int32_t>(n) <= 0)
        return true;
    // Checked before any body is read, so the limit bounds the allocation.
    if (n > maxBytes)
        return false;
    std::string bytes = ReadBytes(n);
    if (bytes.size() != n)
        return false;
    text = trel_AnsiToUtf16(bytes);
    return true;
}

bool trelDataPortWorker::ReadWide(trelString& text, uint32_t maxBytes)
{
    text.clear();
    uint32_t n = 0;
    if (!ReadU32(n))
        return false;
    if (static_cast<int32_t>(n) <= 0)
        return true;
    if (n > maxBytes)
        return false;
    std::string bytes = ReadBytes(n);
    if (bytes.size() != n)
        return false;
    bytes.resize(n & ~1u); // an odd last byte is dropped
    text = trel_FromUtf16LeBytes(bytes);
    return true;
}

void trelDataPortWorker::WriteBytes(std::string_view bytes)
{
    // Any answer clears the header deadline, since answering means the request has been read in
    // full.
    m_socketFile.ClearDeadline(); // the request has come whole
    m_socketFile.Write(bytes.data(), bytes.size());
}

void trelDataPortWorker::WriteU32(uint32_t value)
{
    char bytes[4];
    // Little-endian, the same order ReadU32 reads.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    WriteBytes(std::string_view(bytes, 4));
}

void trelDataPortWorker::WriteAnsi(trelStringView text)
{
    std::string bytes = trel_Utf16ToAnsi(text);
    std::string out;
    out.reserve(4 + bytes.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
    out += bytes;
    WriteBytes(out);
}

void trelDataPortWorker::WriteWide(trelStringView text)
{
    std::string bytes = trel_ToUtf16LeBytes(text);
    std::string out;
    // The prefix counts UTF-16LE bytes, twice the code units: "SP0.0" is sent as 10 followed by 10
    // bytes.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
    out += bytes;
    WriteBytes(out);
}

void trelDataPortWorker::TransmitFile(trelFile& file, uint64_t size)
{
    uint64_t sent = 0;
    // A failed transfer is only logged. The size field has already been sent, so the client
    // receives fewer bytes than announced and the connection then closes.
    trelWinError error = file.SendToSocket(m_socket.load(), size, &sent);
    if (error != kWinErrorSuccess)
        trel_LogMessage(TREL_LOG_ERRORX, u"Transmit File did not succeed due to error: %d.", error);
}

// ---------------------------------------------------------------- upload

void trelDataPortWorker::SendToServer()
{
    uint32_t nameLength = 0;
    // Decoded here rather than through ReadU32, so a short read can be logged together with how
    // much arrived.
    std::string lengthBytes = ReadBytes(4);
    if (lengthBytes.size() != 4) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataPortWorker::SendToServer() -- Unable to retrieve correct buffer size. Got: %d",
                        static_cast<int>(lengthBytes.size()));
        return;
    }
    for (int i = 3; i >= 0; --i)
        nameLength = (nameLength << 8) | static_cast<uint8_t>(lengthBytes[i]);
    // A length that is negative as a signed value, or above kMaxNameBytes, is refused before the
    // name is read, and the connection closes without an answer.
    if (static_cast<int32_t>(nameLength) < 0 || nameLength > kMaxNameBytes) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataPortWorker::SendToServer() -- File name length exceeded 256 characters.");
        return;
    }
    std::string nameBytes = ReadBytes(nameLength);
    if (nameBytes.size() != nameLength) {
        trel_LogMessage(
            TREL_LOG_ERRORA,
            u"trelDataPortWorker::SendToServer() -- Unable to retrieve correct filename. Got: %s with size: %d",
            trel_FromUtf16LeBytes(nameBytes.substr(0, nameBytes.size() & ~size_t{1})),
            static_cast<int>(nameBytes.size()));
        return;
    }
    // The length is in bytes of UTF-16LE; an odd last byte is dropped.
    nameBytes.resize(nameLength & ~1u);
    trelString name = trel_FromUtf16LeBytes(nameBytes);
    // The name becomes part of a vault path: one safe component only.
    if (!trel_IsSafeName(name)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataPortWorker::SendToServer() -- Refused file name: %s", name);
        return;
    }
    uint32_t fileLength = 0;
    std::string sizeBytes = ReadBytes(4);
    if (sizeBytes.size() != 4) {
        trel_LogMessage(
            TREL_LOG_ERRORA,
            u"trelDataPortWorker::SendToServer() -- Unable to retrieve correct file size. Got: %d with size: %d", 0,
            static_cast<int>(sizeBytes.size()));
        return;
    }
    for (int i = 3; i >= 0; --i)
        fileLength = (fileLength << 8) | static_cast<uint8_t>(sizeBytes[i]);
    m_socketFile.ClearDeadline(); // the body is held to the minimum rate instead
    // Makes Execute report a kTooSlow as a slow body rather than as a missed header deadline.
    m_bInBody = true;
    trel_LogMessage(TREL_LOG_ERRORB, u"trelDataPortWorker::SendToServer() -- fileLength: %d", fileLength);

    // Refusals come after the data, where the client reads its answer.
    if (IsTemporaryFileName(name)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataPortWorker::SendToServer() -- Refused file name: %s (the name of a temporary file)",
                        name);
        // The body is read and thrown away, because the client sends all of it before it reads the
        // answer.
        DiscardData(fileLength);
        WriteU32(TREL_ERR_INVALID_INPUT);
        return;
    }
    // A journal left pending for the next start: nothing may change the
    // vault before its recovery, the staging folder included (a staged name
    // that journal moves a file back to, taken anew, would stop it).
    if (trel_AreVaultChangesHeld()) {
        DiscardData(fileLength);
        WriteU32(TREL_ERR_LOCKED);
        return;
    }
    // The reserve setting is in megabytes and is widened to 64 bits before scaling; for example,
    // 500 gives 524288000 bytes.
    const uint64_t reserve =
        static_cast<uint64_t>(trel_GetServerRegDWORD(kUploadReserveValue, kDefaultUploadReserveMB)) * 1024 * 1024;
    uint64_t freeBytes = 0;
    trelWinError spaceError = kWinErrorSuccess;
    // Counts fileLength against the free space above the reserve, beside what other uploads have
    // already promised.
    if (!Space().Reserve(fileLength, reserve, freeBytes, spaceError)) {
        if (spaceError != kWinErrorSuccess)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataPortWorker::SendToServer() -- Free space of %s unknown: %s (%d); %s refused.",
                            trel_GetVaultRoot(), trel_GetErrorText(spaceError), spaceError, name);
        else
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataPortWorker::SendToServer() -- %s refused: %u bytes would leave less than %u MB "
                            u"free (%I64u bytes free).",
                            name, fileLength, static_cast<uint32_t>(reserve / (1024 * 1024)), freeBytes);
        DiscardData(fileLength);
        WriteU32(50);
        return;
    }
    // The names and the space are given back before the answer: a client
    // may send the same name again as soon as it has read it.
    uint32_t status = 0;
    // ReceiveUpload returns false only when no file could be opened; in that case no answer is
    // written and the connection just closes.
    if (ReceiveUpload(name, fileLength, status))
        WriteU32(status);
}

bool trelDataPortWorker::ReceiveUpload(const trelString& name, uint32_t fileLength, uint32_t& status)
{
    // Destroyed when ReceiveUpload returns, before SendToServer writes the answer, so any
    // unwritten promise is back first.
    SpacePromise promise(fileLength);

    const trelString folder = trel_Format(u"%s_temp", trel_GetVaultRoot());
    // path is the staged name. The bytes go to tempPath and take that name only once they are
    // whole and synced.
    trelString path = trel_Format(u"%s_temp\\%s", trel_GetVaultRoot(), name);
    const trelString tempName = UploadTemporaryName();
    const trelString tempPath = folder + u"\\" + tempName;
    // The claim on the name lasts the whole function, so stale-file clean-up and another upload of
    // the same name leave it alone meanwhile.
    StagingClaim claim(name);
    StagingClaim tempClaim(tempName);
    (void)tempClaim.TryClaim(); // a name of its own: nobody else holds it
    trelFile file;
    trelWinError openError = kWinErrorSharingViolation;
    // Each attempt first claims the name and then creates the temporary file. A held name counts
    // as a sharing violation, so four attempts mean three pauses.
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_stagingRetryPauseMs.load()));
        if (!claim.TryClaim()) {
            openError = kWinErrorSharingViolation;
            continue;
        }
        openError = file.Open(tempPath, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeExclusive);
        if (openError == kWinErrorSuccess)
            break;
    }
    // All attempts failed; the last error is logged.
    if (!file.IsOpen()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataPortWorker::SendToServer -- Could not open file: %s; %s (%d)", path,
                        trel_GetErrorText(openError), openError);
        return false;
    }

    status = 0;
    try {
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelDataPortWorker::SendToServer() -- Beginning data transfer");
        // As much as the socket holds at each receive, up to a buffer far
        // larger than a chunk: a large upload costs few calls a megabyte.
        std::string buffer(std::min<size_t>(kUploadBuffer, fileLength), '\0');
        uint32_t received = 0;
        BodyPace pace(m_limits);
        while (received < fileLength) {
            size_t want = std::min<size_t>(buffer.size(), fileLength - received);
            // The bytes still due are passed along so ReadBody does not fail a span in which the
            // whole remainder arrived.
            size_t got = ReadBody(buffer.data(), want, fileLength - received, pace);
            // The peer closed before sending everything.
            if (got == 0) {
                trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::SendToServer() Unknown Error: %s (%d)",
                                trel_GetErrorText(kWinErrorHandleEof), kWinErrorHandleEof);
                status = TREL_ERR_FILE_OPERATION;
                break;
            }
            trelWinError error = file.Write(buffer.data(), got);
            if (error != kWinErrorSuccess) {
                trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::SendToServer() CFileException Error: %s",
                                trel_GetErrorText(error));
                status = TREL_ERR_FILE_OPERATION;
                break;
            }
            // Gives back the promised space as soon as the bytes are on the disk, so other uploads
            // can count it.
            promise.Written(got);
            received += static_cast<uint32_t>(got);
        }
        if (status == 0) {
            trel_LogMessage(TREL_LOG_DETAIL3, u"trelDataPortWorker::SendToServer() -- Ending data transfer");
            // Durable before it takes the name; a failed rename leaves the
            // file that had the name as it was.
            trelWinError error = file.Sync();
            file.Close();
            if (error == kWinErrorSuccess)
                error = trelFileSystem::Move(tempPath, path, true);
            if (error != kWinErrorSuccess) {
                trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::SendToServer() CFileException Error: %s",
                                trel_GetErrorText(error));
                status = TREL_ERR_FILE_OPERATION;
            } else {
                trel_LogMessage(TREL_LOG_DETAIL3, u"Normal termination of data transfer.");
            }
        }
    } catch (const trelFileException& e) {
        if (e.GetCause() == trelFileException::kTooSlow)
            trel_LogRepeated(TREL_LOG_ERRORX, m_strPeer,
                             u"trelDataPortWorker::SendToServer() -- %s sent %s slower than %u bytes a second; upload "
                             u"ended.",
                             m_strPeer, name, m_limits.minRate);
        else
            trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::SendToServer() CFileException Error: %s",
                            trel_GetErrorText(static_cast<uint32_t>(e.GetOsError())));
        status = TREL_ERR_FILE_OPERATION;
    } catch (const std::bad_alloc&) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelDataPortWorker::SendToServer() CMemoryException Error: ");
        status = TREL_ERR_FILE_OPERATION;
    }
    // On every path the file is closed before its bytes may be deleted below.
    file.Close();
    if (status != 0) {
        // Only the upload's own bytes go; a file under the name stays.
        bool exists = true;
        trelWinError error = trelFileSystem::Exists(tempPath, exists);
        if (error == kWinErrorSuccess && exists)
            error = trelFileSystem::DeleteFile(tempPath);
        if (error != kWinErrorSuccess)
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelDataPortWorker::SendToServer() -- DeleteFile(%s) failed with: %s (%d).", tempPath,
                            trel_GetErrorText(error), error);
    }
    // True whatever happened to the data; status tells the client whether the upload took.
    return true;
}

size_t trelDataPortWorker::ReadBody(char* buffer, size_t want, uint64_t left, BodyPace& pace)
{
    // With pacing off, only the socket's own receive time-out limits the read.
    if (!pace.enabled)
        return m_socketFile.Read(buffer, want);
    for (;;) {
        // A receive waits no longer than the span's end, so a peer that
        // sends nothing is judged there too.
        m_socketFile.SetDeadline(pace.spanEnd);
        size_t got = 0;
        bool spanOver = false;
        try {
            got = m_socketFile.Read(buffer, want);
        } catch (const trelFileException& e) {
            m_socketFile.ClearDeadline();
            if (e.GetCause() != trelFileException::kTooSlow)
                throw;
            // The span ended with no data; it is judged below and then the read is tried again.
            spanOver = true;
        }
        m_socketFile.ClearDeadline();
        pace.spanBytes += got;
        const auto now = std::chrono::steady_clock::now();
        // Judged at each span's end. Example: with 10240 bytes needed, 8000 bytes in the span is
        // too slow, unless the read just finished the upload, such as a last 500 bytes that are
        // all that was left.
        if (now >= pace.spanEnd) {
            if (pace.spanBytes < pace.need && got < left)
                throw trelFileException(trelFileException::kTooSlow, TREL_WSAETIMEDOUT);
            pace.spanEnd = now + pace.span;
            pace.spanBytes = 0;
        }
        // A timed-out span that passed starts a fresh span and reads again.
        if (!spanOver)
            return got;
    }
}

void trelDataPortWorker::DiscardData(uint32_t n)
{
    // A chunk-sized buffer reused for each read. Pacing applies here too, so dribbling a refused
    // body cannot hold the worker.
    std::string buffer(kChunk, '\0');
    uint32_t received = 0;
    BodyPace pace(m_limits);
    while (received < n) {
        size_t got = ReadBody(buffer.data(), std::min<size_t>(kChunk, n - received), n - received, pace);
        // The peer closed; discarding stops without an error, and the answer is sent anyway.
        if (got == 0)
            break;
        received += static_cast<uint32_t>(got);
    }
}

// -------------------------------------------------------------- download

void trelDataPortWorker::SendToClient()
{
    // Taken first so the event log records the whole request time, refusals included.
    int64_t start = ClockMs();
    trelString document, revision, user;
    // A request with an overlong or cut-short field gets no answer.
    if (!ReadWide(document, kMaxDownloadNameBytes) || !ReadAnsi(revision, kMaxStringBytes) ||
        !ReadAnsi(user, kMaxStringBytes)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataPortWorker::SendToClient() -- Request refused: a name is too long or cut short.");
        return;
    }
    // -1 until known. The times go out as 0xFFFFFFFF on refusals, and fileSize stays -1 in the
    // event log unless the transfer is reached.
    int32_t modifiedTime = -1;
    int32_t createdTime = -1;
    int32_t fileSize = -1;
    uint32_t status = 0;
    trelFile file;
    uint64_t size = 0;
    trelString project;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om) {
        status = TREL_ERR_LOCKED;
    } else {
        // The read lock is held only for the lookups and the open; it is released before any bytes
        // are sent, so a long transfer does not hold it.
        ReadWriteLockInstance lock(om->GetServerLock());
        if (!lock.AcquireRead(TREL_INFINITE)) {
            status = TREL_ERR_LOCKED;
        } else {
            // An empty revision means the latest. The label found is then used for the rest of the
            // request, including the notification.
            if (revision.empty())
                om->dpGetLatestRevision(document, revision);
            if (!om->dpExists(document, revision))
                status = TREL_ERR_NOT_FOUND;
        }
        trelString path;
        if (status == 0) {
            om->dpGetProject(document, project);
            // Access 4 means the document is served from its project folder, 1 or 2 mean the
            // revision's file, and anything else is refused with 101.
            int access = trel_NetDocAccess(document, revision, user);
            if (access == 4) {
                // A document outside revision management is served from its
                // project's own folder.
                trelDataManager dataManager;
                path = dataManager.GetNonRevManagedDocPath(document, project);
                if (path.empty())
                    status = 112;
            } else if (access == 1 || access == 2) {
                path = trelObjectManager::GetRevisionFilePath(document, project, revision);
                if (path.empty())
                    status = TREL_ERR_FILE_OPERATION;
            } else {
                status = 101;
            }
        }
        if (status == 0) {
            modifiedTime = om->dpGetModifiedTime(document, revision);
            createdTime = om->dpGetCreatedTime(document, revision);
            // Sizes above 4 GB are refused because the size goes out in a 4-byte field.
            if (file.Open(path, trelFile::ModeRead) != kWinErrorSuccess || file.GetSize(&size) != kWinErrorSuccess ||
                size > UINT32_MAX)
                status = TREL_ERR_FILE_OPERATION;
        }
        // The lock goes here: the file is open and its times are read.
    }
    // Always status and both times; on success also the size and then the bytes, so a success is
    // 16 bytes plus the content and a refusal is 12 bytes.
    try {
        WriteU32(status);
        WriteU32(static_cast<uint32_t>(modifiedTime));
        WriteU32(static_cast<uint32_t>(createdTime));
        if (status == 0) {
            WriteU32(static_cast<uint32_t>(size));
            TransmitFile(file, size);
            fileSize = static_cast<int32_t>(size);
        }
    } catch (...) {
        file.Close();
        trel_GetEventLog().LogDocumentOpen(start, ClockMs(), user, document, fileSize);
        throw;
    }
    file.Close();
    // Notifications are best effort: one that is off or refused (logged)
    // does not change the download.
    if (status == 0)
        (void)trelXMLNotification().NotifyOpenDocument(document, revision, project, user);
    trel_GetEventLog().LogDocumentOpen(start, ClockMs(), user, document, fileSize);
}

// ----------------------------------------------------------- update area

void trelDataPortWorker::SendUpdateFile()
{
    trelString name;
    if (!ReadAnsi(name, kMaxStringBytes)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataPortWorker::SendUpdateFile() -- Request refused: the name is too long or cut short.");
        return;
    }
    // Any name containing the updater's file name is replaced by the updater's fixed path.
    if (name.find(u"trelUpdater.exe") != trelString::npos)
        name = u"latest\\updater\\trelUpdater.exe";
    uint32_t status = 0;
    trelString path;
    trelFile file;
    uint64_t size = 0;
    // Each component must be a safe name and the file must lie inside the
    // update area; anything else is answered as a missing file.
    if (!trelDataManager::ResolveClientUpdateFile(name, path) ||
        file.Open(path, trelFile::ModeRead) != kWinErrorSuccess || file.GetSize(&size) != kWinErrorSuccess ||
        size > UINT32_MAX)
        status = TREL_ERR_FILE_OPERATION;
    // A failure is answered with the status alone; a success adds the size and then the bytes.
    WriteU32(status);
    if (status == 0) {
        WriteU32(static_cast<uint32_t>(size));
        TransmitFile(file, size);
    }
}

void trelDataPortWorker::AnswerVersionProbe()
{
    // Reads nothing more and answers 0.
    WriteU32(0);
}

void trelDataPortWorker::CheckUpdates()
{
    // 3002 answers status and build; 3004 adds 0 and a wide text; 3005 adds a release text, a
    // build-number text and 0.
    const uint32_t code = m_nCode;
    uint32_t platform = 0, clientKind = 0;
    // Platform comes first on the wire but second in the call; a short request gets no answer.
    if (!ReadU32(platform) || !ReadU32(clientKind))
        return;
    int status = trelDataManager::CheckClientUpdates(static_cast<int>(clientKind), static_cast<int>(platform));
    uint32_t build = trelVersion().GetBuildCode();
    std::string out;
    WriteU32(static_cast<uint32_t>(status));
    WriteU32(build);
    if (code == 3004) {
        WriteU32(0);
        WriteWide(u"SP0.0");
    } else if (code == 3005) {
        trelString release;
        // A build with no release name gets a fixed one.
        if (!trel_GetReleaseName(build, release))
            release = u"Marbleform 2007";
        WriteAnsi(trel_Format(u"%s %s", release, u"SP0.0"));
        trelString buildNumber;
        trel_GetBuildNumberText(build, buildNumber);
        WriteAnsi(buildNumber);
        WriteU32(0);
    }
}

void trelDataPortWorker::ListUpdateFiles()
{
    uint32_t platform = 0, clientKind = 0;
    if (!ReadU32(platform) || !ReadU32(clientKind))
        return;
    trelString folder;
    trelStringArray entries;
    int status = trelDataManager::GetClientUpdateFiles(static_cast<int>(clientKind), static_cast<int>(platform), folder,
                                                       entries);
    // Status first; only on success do the folder, the count and each entry follow as ANSI texts.
    WriteU32(static_cast<uint32_t>(status));
    if (status == 0) {
        WriteAnsi(folder);
        WriteU32(static_cast<uint32_t>(entries.size()));
        for (const trelString& entry : entries)
            WriteAnsi(entry);
    }
}
