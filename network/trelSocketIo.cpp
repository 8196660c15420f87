// Socket calls shared by the ports.
#include "network/trelSocketIo.h"

#include "foundation/XMLObj.h"
#include "foundation/XMLStore.h"
#include "foundation/XMLStoreException.h"
#include "foundation/trelLog.h"
#include "platform/trelFormat.h"
#include "foundation/trelRepeatedLogLines.h"
#include "network/trelFileException.h"
#include "platform/trelHeapReturn.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// Maps a POSIX errno to the TREL_WSA code the ports report. EBADF and ENOTSOCK both give
// TREL_WSAENOTSOCK, and EPIPE gives TREL_WSAECONNRESET. Any errno not listed is returned
// unchanged, so callers can see raw errno values next to the TREL_ codes.
int32_t trel_SocketErrorFromErrno(int err)
{
    switch (err) {
    case EINTR:
        return TREL_WSAEINTR;
    case EBADF:
        return TREL_WSAENOTSOCK;
    case ENOTSOCK:
        return TREL_WSAENOTSOCK;
    case EINVAL:
        return TREL_WSAEINVAL;
    case EMFILE:
        return TREL_WSAEMFILE;
    case ENOBUFS:
        return TREL_WSAENOBUFS;
    case EAGAIN:
        return TREL_WSAEWOULDBLOCK;
    case EINPROGRESS:
        return TREL_WSAEINPROGRESS;
    case EADDRINUSE:
        return TREL_WSAEADDRINUSE;
    case ENETDOWN:
        return TREL_WSAENETDOWN;
    case ECONNABORTED:
        return TREL_WSAECONNABORTED;
    case ECONNRESET:
        return TREL_WSAECONNRESET;
    case EPIPE:
        return TREL_WSAECONNRESET;
    case ENOTCONN:
        return TREL_WSAENOTCONN;
    case ETIMEDOUT:
        return TREL_WSAETIMEDOUT;
    default:
        return err;
    }
}

// Reads errno when it is called, so it must come straight after the failing socket call, before
// any logging or other call that could change errno.
int32_t trel_GetLastSocketError()
{
    return trel_SocketErrorFromErrno(errno);
}

// Never returns. It throws trelUnreadRequest so the handler higher up can end a request whose
// bytes were not read.
void trel_EndUnreadRequest()
{
    throw trelUnreadRequest{};
}

// Loads one whole message from the socket, limited to `limit` bytes and charged to `budget`, then
// fills `record` from it. The announced length and the reservation are copied out before the load
// result is checked, so the caller gets them on every path, refusals included.
trelReceivedRecord trel_ReceiveRecord(trelSocketHandle s, XMLObj& record, int32_t limit, XMLStoreBudget& budget)
{
    trelReceivedRecord got;
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(s);
    store.SetReceiveLimit(limit, &budget);
    const bool loaded = store.Load();
    got.announced = store.GetAnnouncedLength();
    got.reservation = store.TakeReservation();
    // A too-long or unbudgeted message returns with only its outcome set and no reason. The caller
    // decides how to answer each of these.
    if (!loaded) {
        switch (store.GetLoadRefusal()) {
        case XMLStore::LoadRefusal::kTooLong:
            got.outcome = trelReceivedRecord::Outcome::kTooLong;
            return got;
        case XMLStore::LoadRefusal::kNoBudget:
            got.outcome = trelReceivedRecord::Outcome::kNoBudget;
            return got;
        default:
            // Half a message is not read: a record filled from it would run
            // its operation on whatever the missing bytes left behind.
            got.reason = trel_Format(
                u"the request record could not be read: the message was cut short (%d bytes announced)", got.announced);
            return got;
        }
    }
    // A false Read and an XMLStoreException both leave the outcome unset and give a reason. Any
    // other exception passes to the caller.
    try {
        if (record.Read(store))
            got.outcome = trelReceivedRecord::Outcome::kRead;
        else
            got.reason = u"the request record could not be read";
    } catch (const XMLStoreException& e) {
        got.reason = trel_Format(u"the request record could not be read: %s", e.GetMessage());
    }
    return got;
}

// A record that cannot be written throws instead of returning false. A false result comes only
// from Commit, the actual send. The content size is recorded as heap work before the send.
bool trel_SendRecord(trelSocketHandle s, XMLObj& record)
{
    XMLStore store(XMLStore::MODE_WRITE);
    store.SetSocket(s);
    if (!record.Write(store))
        throw XMLStoreException(u"the response record could not be written");
    trel_NoteHeapWork(store.GetContent().size());
    return store.Commit();
}

// Always throws, using errno from the send that just failed. EAGAIN or EWOULDBLOCK there means the
// send time-out expired, so it becomes a kTimeout with TREL_WSAETIMEDOUT. Any other error becomes
// kGeneric with its mapped code.
void trel_EndFailedSend()
{
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
        throw trelFileException(trelFileException::kTimeout, TREL_WSAETIMEDOUT);
    throw trelFileException(trelFileException::kGeneric, trel_SocketErrorFromErrno(err));
}

// Repeats recv until exactly `count` bytes arrive. For example, a count of 10 filled by 4 and then
// 6 bytes returns 10. A close, an error or a receive time-out (got <= 0) returns
// TREL_SOCKET_ERROR, and the bytes already read are lost to the caller. A count of zero or less
// returns at once.
int SafeRecv(trelSocketHandle s, char* buffer, int count, int flags)
{
    int total = 0;
    while (total < count) {
        ssize_t got = trel_SocketRecv(s, buffer + total, static_cast<size_t>(count - total), flags);
        if (got <= 0)
            return TREL_SOCKET_ERROR;
        total += static_cast<int>(got);
    }
    return count;
}

namespace {

// Each string holds exactly one %d, so the caller passes the error code once. Known codes print
// their name and their number; any other code prints only the number.
const char16_t* ShutdownMessage(int32_t error)
{
    switch (error) {
    case TREL_WSANOTINITIALISED:
        return u"trel_CloseServerSocket Error - socket shutdown returned WSANOTINITIALISED (%d)";
    case TREL_WSAENETDOWN:
        return u"trel_CloseServerSocket Error - socket shutdown returned WSAENETDOWN (%d)";
    case TREL_WSAEINVAL:
        return u"trel_CloseServerSocket Error - socket shutdown returned WSAEINVAL (%d)";
    case TREL_WSAEINPROGRESS:
        return u"trel_CloseServerSocket Error - socket shutdown returned WSAEINPROGRESS (%d)";
    case TREL_WSAENOTCONN:
        return u"trel_CloseServerSocket Error - socket shutdown returned WSAENOTCONN (%d)";
    case TREL_WSAENOTSOCK:
        return u"trel_CloseServerSocket Error - socket shutdown returned WSAENOTSOCK (%d)";
    default:
        return u"trel_CloseServerSocket Error - socket shutdown returned %d";
    }
}

// Same scheme as ShutdownMessage, with two more codes covered: EINTR and would-block.
const char16_t* CloseMessage(int32_t error)
{
    switch (error) {
    case TREL_WSANOTINITIALISED:
        return u"trel_CloseServerSocket Error - closesocket returned WSANOTINITIALISED (%d)";
    case TREL_WSAENETDOWN:
        return u"trel_CloseServerSocket Error - closesocket returned WSAENETDOWN (%d)";
    case TREL_WSAEINVAL:
        return u"trel_CloseServerSocket Error - closesocket returned WSAEINVAL (%d)";
    case TREL_WSAEINPROGRESS:
        return u"trel_CloseServerSocket Error - closesocket returned WSAEINPROGRESS (%d)";
    case TREL_WSAENOTCONN:
        return u"trel_CloseServerSocket Error - closesocket returned WSAENOTCONN (%d)";
    case TREL_WSAENOTSOCK:
        return u"trel_CloseServerSocket Error - closesocket returned WSAENOTSOCK (%d)";
    case TREL_WSAEINTR:
        return u"trel_CloseServerSocket Error - closesocket returned WSAEINTR (%d)";
    case TREL_WSAEWOULDBLOCK:
        return u"trel_CloseServerSocket Error - closesocket returned WSAEWOULDBLOCK (%d)";
    default:
        return u"trel_CloseServerSocket Error - closesocket returned %d";
    }
}

} // namespace

// First shuts down sending, so the peer sees the end of the stream, then releases the descriptor.
// Failures are only logged, and 1 is returned on every path. `step` records which call was
// running, so the catch line can name it.
int trel_CloseServerSocket(trelSocketHandle s)
{
    const char16_t* step = u"shutdown";
    try {
        // A peer that reset the connection makes the shutdown fail, and its
        // address is gone with it: each kind of these lines is written once,
        // then once a minute with its count (trelRepeatedLogLines.h).
        if (::shutdown(s, SHUT_WR) != 0) {
            int32_t error = trel_GetLastSocketError();
            trel_LogRepeated(TREL_LOG_ERRORX, trelStringView(), ShutdownMessage(error), error);
        }
        step = u"closesocket";
        // close() releases the descriptor even when it reports EINTR: it is
        // never retried, so that a descriptor number reused meanwhile by
        // another thread is not closed by mistake.
        if (::close(s) != 0) {
            int32_t error = trel_GetLastSocketError();
            trel_LogRepeated(TREL_LOG_ERRORX, trelStringView(), CloseMessage(error), error);
        }
    } catch (...) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trel_CloseServerSocket - continuing from socket cleanup problem (%s)",
                        trelString(step));
    }
    return 1;
}

// Sets no-delay, the caller's receive time-out and the fixed send time-out. Each failure is logged
// and the remaining options are still tried. Nothing is returned, so trel_AcceptedSocketIsPrepared
// is how to check the result.
void trel_PrepareAcceptedSocket(trelSocketHandle s, uint32_t receiveTimeoutMs)
{
    int one = 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        trel_LogMessage(TREL_LOG_ERRORX, u"setsockopt error: %d", trel_GetLastSocketError());
    if (!trel_SocketSetReceiveTimeout(s, receiveTimeoutMs))
        trel_LogMessage(TREL_LOG_ERRORX, u"setsockopt (SO_RCVTIMEO) error: %d", trel_GetLastSocketError());
    if (!trel_SocketSetSendTimeout(s, TREL_SEND_TIMEOUT_MS))
        trel_LogMessage(TREL_LOG_ERRORX, u"setsockopt error: %d", trel_GetLastSocketError());
}

// The && chain stops at the first option that fails and skips the rest. It logs nothing, so the
// caller must report the false result.
bool trel_PrepareListenSocket(trelSocketHandle listener, uint32_t receiveTimeoutMs)
{
    int one = 1;
    return ::setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 &&
           trel_SocketSetReceiveTimeout(listener, receiveTimeoutMs) &&
           trel_SocketSetSendTimeout(listener, TREL_SEND_TIMEOUT_MS);
}

namespace {

// Accepts a stored value within 10 ms either side of the one asked for. If 1000 is asked for, 1004
// passes (1014 >= 1000 and 1004 <= 1010), while 985 fails (995 < 1000). A failed getsockopt or an
// unexpected length counts as not set.
bool HasTimeout(trelSocketHandle s, int option, uint32_t timeoutMs)
{
    timeval value{};
    socklen_t length = sizeof value;
    if (::getsockopt(s, SOL_SOCKET, option, &value, &length) != 0 || length != sizeof value)
        return false;
    // The system keeps the time-out in its own clock ticks: a value within
    // a tick of the one asked for is that one.
    const int64_t ms = static_cast<int64_t>(value.tv_sec) * 1000 + value.tv_usec / 1000;
    return ms + 10 >= static_cast<int64_t>(timeoutMs) && ms <= static_cast<int64_t>(timeoutMs) + 10;
}

} // namespace

// Checks that all three settings made by trel_PrepareAcceptedSocket are in place. No-delay
// reported as 0 fails at once, before either time-out is read.
bool trel_AcceptedSocketIsPrepared(trelSocketHandle s, uint32_t receiveTimeoutMs)
{
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    if (::getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) != 0 || noDelay == 0)
        return false;
    return HasTimeout(s, SO_RCVTIMEO, receiveTimeoutMs) && HasTimeout(s, SO_SNDTIMEO, TREL_SEND_TIMEOUT_MS);
}

// While TCP_CORK is on, the kernel holds partial segments so that several writes leave as full
// ones. Turning it off sends what is held. The setsockopt result is ignored, so a failure here
// goes unreported.
void trel_HoldSocketWrites(trelSocketHandle s, bool hold)
{
    int value = hold ? 1 : 0;
    ::setsockopt(s, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}
