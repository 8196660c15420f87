#pragma once
// A file over a connected socket, so that archives can be read from and
// written to a connection (the raw reply style of the request port and the
// archive parts of the admin and data ports).
//
// Read, by mode: 0 receives until n bytes arrived or the peer closed (the
// count read); partial (not 0) returns what one receive gives (fewer than n,
// 0 when the peer closed). A receive error or the socket's receive time-out
// throws trelFileException (kTimeout for the time-out): a time-out ends the
// read, it is never retried. Write sends every byte (partial sends looped);
// a failure throws. Seek accepts only a move by 0; Flush and Close do
// nothing: the socket belongs to the caller.
//
// trelSocketLoadArchive and trelSocketStoreArchive put an archive on such a
// file. Loading asks the file until it holds the bytes a value needs, so it
// never reads beyond the request body; storing buffers 4096 bytes and sends
// them when full and at Close.
#include "network/trelFileException.h"
#include "platform/trelByteStream.h"
#include "platform/trelMfcArchive.h"
#include "platform/trelSocket.h"

#include <chrono>
#include <cstdint>
#include <string>

class trelRawSocketFile {
public:
    trelRawSocketFile() = default;
    trelRawSocketFile(trelSocketHandle s, int32_t partialRead) : m_socket(s), m_nPartialRead(partialRead) {}
    virtual ~trelRawSocketFile() = default;
    trelRawSocketFile(const trelRawSocketFile&) = delete;
    trelRawSocketFile& operator=(const trelRawSocketFile&) = delete;

    // Binds a socket to a file that has none; false (nothing changed) when
    // one is bound already.
    [[nodiscard]] bool AttachSocket(trelSocketHandle s, int32_t partialRead);
    // Forgets the socket (does not close it) and its deadline.
    void DetachSocket()
    {
        m_socket = TREL_INVALID_SOCKET;
        m_bDeadline = false;
    }
    // Reads from now on throw trelFileException kTooSlow once the moment
    // has passed without the bytes they wait for (a receive waits no longer
    // than that, whatever the socket's own time-out); ClearDeadline ends it.
    void SetDeadline(std::chrono::steady_clock::time_point at)
    {
        m_deadline = at;
        m_bDeadline = true;
    }
    void ClearDeadline() { m_bDeadline = false; }
    trelSocketHandle GetSocket() const { return m_socket; }
    bool IsBound() const { return m_socket != TREL_INVALID_SOCKET; }

    virtual int64_t Seek(int64_t offset, int from);
    virtual size_t Read(void* buffer, size_t n);
    virtual void Write(const void* buffer, size_t n);
    virtual void Flush() {}
    virtual void Close() {}

private:
    // Waits until the socket has bytes (or its end) before the deadline;
    // throws kTooSlow when it passes first.
    void WaitForDeadline();

    trelSocketHandle m_socket = TREL_INVALID_SOCKET;
    int32_t m_nPartialRead = 0;
    bool m_bDeadline = false;
    std::chrono::steady_clock::time_point m_deadline;
};

// A loading archive over a socket file.
class trelSocketLoadArchive : private trelByteSource {
public:
    explicit trelSocketLoadArchive(trelRawSocketFile& file)
        : m_file(file), m_archive(static_cast<trelByteSource&>(*this))
    {
    }
    trelMfcArchive& operator*() { return m_archive; }
    trelMfcArchive* operator->() { return &m_archive; }

private:
    size_t Read(void* data, size_t size) override;

    trelRawSocketFile& m_file;
    trelMfcArchive m_archive;
};

// A storing archive over a socket file with a 4096-byte buffer; Close sends
// what is left (the destructor does not: an unsent reply stays unsent when
// the handler failed).
class trelSocketStoreArchive : private trelByteSink {
public:
    static constexpr size_t kBufferSize = 4096;
    explicit trelSocketStoreArchive(trelRawSocketFile& file)
        : m_file(file), m_archive(static_cast<trelByteSink&>(*this))
    {
    }
    trelMfcArchive& operator*() { return m_archive; }
    trelMfcArchive* operator->() { return &m_archive; }
    // Sends the buffered bytes; throws trelFileException when that fails.
    void Close();

private:
    bool Write(const void* data, size_t size) override;

    trelRawSocketFile& m_file;
    trelMfcArchive m_archive;
    std::string m_buffer;
};
