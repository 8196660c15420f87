// The socket file and the archives over it.
#include "network/trelRawSocketFile.h"

#include "network/trelSocketIo.h"
#include "platform/trelHeapReturn.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <cstring>

bool trelRawSocketFile::AttachSocket(trelSocketHandle s, int32_t partialRead)
{
    // A second binding is refused, so a bound socket is not replaced; the partial-read mode is set
    // together with the socket.
    if (IsBound())
        return false;
    m_socket = s;
    m_nPartialRead = partialRead;
    return true;
}

int64_t trelRawSocketFile::Seek(int64_t offset, int from)
{
    (void)from;
    // A socket cannot move, so any offset other than 0 throws kGeneric with code -1, whatever the
    // origin.
    if (offset != 0)
        throw trelFileException(trelFileException::kGeneric, -1);
    return 0;
}

static trelFileException ReceiveFailure()
{
    // errno is copied first, before anything else can overwrite it. EAGAIN or EWOULDBLOCK is what
    // a receive returns when the socket's own time-out runs out, hence kTimeout.
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
        return trelFileException(trelFileException::kTimeout, TREL_WSAETIMEDOUT);
    return trelFileException(trelFileException::kGeneric, trel_SocketErrorFromErrno(err));
}

void trelRawSocketFile::WaitForDeadline()
{
    for (;;) {
        // The time left is rounded up so that a fraction still waits: 0.4 ms left gives 1 ms,
        // where truncation would give 0 and throw before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw trelFileException(trelFileException::kTooSlow, TREL_WSAETIMEDOUT);
        pollfd readable{m_socket, POLLIN, 0};
        // Each poll waits at most 60000 ms, and the loop works out again what is left. A poll that
        // times out or is interrupted by EINTR goes round again, and the next pass throws once the
        // deadline has passed.
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
        if (ready > 0)
            return; // bytes, the peer's end or an error: the receive tells
        if (ready < 0 && errno != EINTR)
            throw trelFileException(trelFileException::kGeneric, trel_SocketErrorFromErrno(errno));
    }
}

size_t trelRawSocketFile::Read(void* buffer, size_t n)
{
    if (n == 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    if (m_nPartialRead) {
        if (m_bDeadline)
            WaitForDeadline();
        ssize_t got = trel_SocketRecv(m_socket, out, n);
        if (got < 0)
            throw ReceiveFailure();
        trel_NoteHeapWork(static_cast<size_t>(got));
        return static_cast<size_t>(got);
    }
    size_t total = 0;
    while (total < n) {
        if (m_bDeadline)
            WaitForDeadline();
        ssize_t got = trel_SocketRecv(m_socket, out + total, n - total);
        if (got < 0)
            throw ReceiveFailure();
        // A peer that closed ends the loop early, so the count returned can be below n without any
        // exception.
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    trel_NoteHeapWork(total);
    return total;
}

void trelRawSocketFile::Write(const void* buffer, size_t n)
{
    const char* in = static_cast<const char*>(buffer);
    size_t sent = 0;
    while (sent < n) {
        ssize_t put = trel_SocketSend(m_socket, in + sent, n - sent);
        // A send that returns 0 also counts as a failure and is reported with errno as it stands.
        if (put <= 0) {
            int err = errno;
            if (put < 0 && (err == EAGAIN || err == EWOULDBLOCK))
                throw trelFileException(trelFileException::kTimeout, TREL_WSAETIMEDOUT);
            throw trelFileException(trelFileException::kGeneric, trel_SocketErrorFromErrno(err));
        }
        sent += static_cast<size_t>(put);
    }
    trel_NoteHeapWork(n);
}

size_t trelSocketLoadArchive::Read(void* data, size_t size)
{
    char* out = static_cast<char*>(data);
    size_t total = 0;
    // The file is asked again until all of the value's bytes have arrived, because a partial-mode
    // file hands back one receive at a time; a return of 0 ends the loop with a short count.
    while (total < size) {
        size_t got = m_file.Read(out + total, size - total);
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool trelSocketStoreArchive::Write(const void* data, size_t size)
{
    // For example, with 4000 bytes buffered and 200 more to write, the 4000 go out first. Sending
    // the buffer before a large write goes out directly keeps the bytes in order.
    if (m_buffer.size() + size > kBufferSize && !m_buffer.empty()) {
        m_file.Write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    if (size >= kBufferSize) {
        m_file.Write(data, size);
        return true;
    }
    m_buffer.append(static_cast<const char*>(data), size);
    return true;
}

void trelSocketStoreArchive::Close()
{
    if (!m_buffer.empty()) {
        std::string bytes;
        // The swap empties the buffer before the send, so if the send throws, nothing is left for
        // a later Close to send again.
        bytes.swap(m_buffer);
        m_file.Write(bytes.data(), bytes.size());
    }
}
