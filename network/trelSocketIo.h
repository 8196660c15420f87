#pragma once
// The socket calls the three ports share: the socket error in the WSA
// numbering the logs have always shown, the exact receive of the wire
// container, and the one way the server ends a connection it served.
#include "foundation/XMLStoreBudget.h"
#include "platform/trelSocket.h"
#include "platform/trelString.h"

#include <cstdint>

class XMLObj;

// WSA error numbers that the logs name.
inline constexpr int32_t TREL_WSAEINTR = 10004;
inline constexpr int32_t TREL_WSAEBADF = 10009;
inline constexpr int32_t TREL_WSAEINVAL = 10022;
inline constexpr int32_t TREL_WSAEMFILE = 10024;
inline constexpr int32_t TREL_WSAEWOULDBLOCK = 10035;
inline constexpr int32_t TREL_WSAEINPROGRESS = 10036;
inline constexpr int32_t TREL_WSAENOTSOCK = 10038;
inline constexpr int32_t TREL_WSAEADDRINUSE = 10048;
inline constexpr int32_t TREL_WSAENETDOWN = 10050;
inline constexpr int32_t TREL_WSAECONNABORTED = 10053;
inline constexpr int32_t TREL_WSAECONNRESET = 10054;
inline constexpr int32_t TREL_WSAENOBUFS = 10055;
inline constexpr int32_t TREL_WSAENOTCONN = 10057;
inline constexpr int32_t TREL_WSAETIMEDOUT = 10060;
inline constexpr int32_t TREL_WSANOTINITIALISED = 10093;

// The WSA number of an errno value (an unknown one stays as it is).
int32_t trel_SocketErrorFromErrno(int err);
// The WSA number of the calling thread's last socket failure (errno).
int32_t trel_GetLastSocketError();

// Receives exactly count bytes. Returns count, or TREL_SOCKET_ERROR when the
// peer closed first, a receive failed, or the receive time-out ran out (a
// time-out ends the read; it is never retried).
int SafeRecv(trelSocketHandle s, char* buffer, int count, int flags);

// One request record received from one message on a connection. The
// message's announced length is checked against the limit and reserved from
// the budget before a byte of it is kept; the reservation is handed to the
// caller, who holds it until the request ends.
struct trelReceivedRecord {
    enum class Outcome {
        kRead,     // the whole message came, and the record read itself from it
        kUnread,   // no message, one cut short or malformed, or one the
                   // record's own read refused: the record is not to be used
        kTooLong,  // announced over the limit: nothing was read or reserved
        kNoBudget, // announced more than the budget has left: nothing read
    };
    Outcome outcome = Outcome::kUnread;
    int32_t announced = 0;
    // For kUnread: why, in words for the log.
    trelString reason;
    XMLStoreBudget::Reservation reservation;
};
// The store's failures (a message cut short, a count beyond the bytes left,
// nesting too deep) come back as kUnread; nothing is thrown.
[[nodiscard]] trelReceivedRecord trel_ReceiveRecord(trelSocketHandle s, XMLObj& record, int32_t limit,
                                                    XMLStoreBudget& budget);
// Writes the record into one message and sends it: false when the send
// failed (errno then holds why; trel_EndFailedSend turns it into the
// exception). A record that cannot write itself whole throws
// XMLStoreException before a byte is sent: that is the server's fault, not
// the peer's.
[[nodiscard]] bool trel_SendRecord(trelSocketHandle s, XMLObj& record);

// Thrown by trel_EndUnreadRequest: the request's record could not be read,
// and the request ends without an answer. The port catches it as the
// archive error of a short body and closes the connection.
struct trelUnreadRequest {};

// How a handler ends a request when a message record fails on the wire, as
// the raw forms end theirs: a request record that could not be read (its
// receive answered false) throws trelUnreadRequest; a send that failed
// throws trelFileException with the socket's error (a time-out as
// kTimeout), which the port logs before it closes the connection.
[[noreturn]] void trel_EndUnreadRequest();
[[noreturn]] void trel_EndFailedSend();

// Shuts the sending side down, then closes the descriptor; each failure is
// logged at ErrorX by its error name. Always returns 1. The caller must not
// use the descriptor afterwards.
int trel_CloseServerSocket(trelSocketHandle s);

// How long every accepted connection waits for a byte or for the peer to
// take one before the read or send fails.
inline constexpr uint32_t TREL_RECEIVE_TIMEOUT_MS = 5000;
inline constexpr uint32_t TREL_DATA_RECEIVE_TIMEOUT_MS = 10000;
inline constexpr uint32_t TREL_SEND_TIMEOUT_MS = 10000;
// Sets the receive and send time-outs and TCP_NODELAY on an accepted socket;
// a failed option is logged as "setsockopt error: %d" and is not fatal.
void trel_PrepareAcceptedSocket(trelSocketHandle s, uint32_t receiveTimeoutMs);
// The same options set once on a listening socket, so that the connections
// it accepts take them from it and need no calls of their own; false when
// one of them could not be set (the connections are then prepared one by
// one).
bool trel_PrepareListenSocket(trelSocketHandle listener, uint32_t receiveTimeoutMs);
// Whether an accepted socket already has what trel_PrepareAcceptedSocket
// sets: no delay, the receive time-out given and the send time-out. A
// listener looks at its first connection once before it relies on the
// options being taken over.
bool trel_AcceptedSocketIsPrepared(trelSocketHandle s, uint32_t receiveTimeoutMs);

// Holds (true) or releases (false) the socket's short writes so that what
// the server sends before its next release, shutdown or close leaves in as
// few segments as possible; the system releases held bytes after 200 ms at
// the latest. A failure is ignored: only the number of segments changes.
void trel_HoldSocketWrites(trelSocketHandle s, bool hold);
