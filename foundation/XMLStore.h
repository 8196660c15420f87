#pragma once
// The message store: one message of the request port (or one file), built
// or read field by field in a compact byte form. Despite the name it is not
// XML: the name given with each value is never stored, so a message is just
// the values in the order the record wrote them.
//
// Value forms (integers little-endian, 32 bits):
//   int, long   4 bytes
//   bool        4 bytes, 1 or 0
//   string      flag (4), byte count N (4), N bytes. Written with flag 1 and
//               UTF-16LE text cut at its first NUL; read: flag 0 means N bytes
//               of Windows-1252 text, any other flag UTF-16LE.
//   string array  count n (4), then n strings
//   byte block  length L (4), then L bytes
//   nested record presence (bool form): 1 and the record's fields, or 0
// On a socket a message is a 4-byte length and then exactly that many payload
// bytes; in a file the payload stands alone.
//
// Hostile input: every count and length read from a message is checked
// against the bytes left before anything is allocated, and nested records are
// capped at kMaxNesting levels; a message that breaks either rule throws
// XMLStoreException. Load grows its buffer as the bytes arrive, so an
// announced length reserves nothing by itself.
//
// Received messages: a socket store takes messages up to kMaxMessageSize
// unless SetReceiveLimit gives it a smaller limit and a budget; Load then
// refuses a longer announced length, or one that the budget cannot hold,
// before it reads or reserves anything, and GetLoadRefusal says why. A
// length the budget holds is allocated at once: the budget then bounds the
// memory of every message being received.
//
// A store belongs to one thread for its whole life.
#include "foundation/XMLObj.h"
#include "foundation/XMLStoreBudget.h"
#include "foundation/XMLStoreException.h"
#include "foundation/trelMemFile.h"
#include "platform/trelSocket.h"
#include "platform/trelString.h"

#include <cstdint>
#include <string>

class XMLStore {
public:
    static constexpr int32_t MODE_WRITE = 1;
    static constexpr int32_t MODE_READ = 2;
    static constexpr int32_t BINDING_NONE = 0;
    static constexpr int32_t BINDING_FILE = 1;
    static constexpr int32_t BINDING_SOCKET = 2;

    // The largest message Load accepts (512 MiB).
    static constexpr int32_t kMaxMessageSize = 536870912;
    // Messages go out and come in pieces of at most this many bytes.
    static constexpr size_t kPieceSize = 524288;
    // The deepest nesting of records inside records.
    static constexpr int kMaxNesting = 64;
    // RecvRetry on a non-blocking socket: retries and the pause between them.
    static constexpr int kMaxRecvRetries = 12000;
    static constexpr int kRecvRetryPauseMs = 50;

    // Why the last Load on a socket answered false.
    enum class LoadRefusal {
        kNone,
        kTooLong,  // the announced length is below 0 or above the limit
        kNoBudget, // the budget cannot hold the announced length now
        kCutShort  // the peer stopped before the whole payload came
    };

    explicit XMLStore(int32_t mode);
    virtual ~XMLStore();
    XMLStore(const XMLStore&) = delete;
    XMLStore& operator=(const XMLStore&) = delete;

    // Binds an unbound store to a socket; false (and nothing changed) when
    // the store is bound already. The store does not own the socket.
    bool SetSocket(trelSocketHandle s);
    // Binds an unbound store to a file (Windows-form path); a bound store is
    // left as it is. Returns true in both cases.
    bool SetFile(trelStringView path);

    bool IsWriting() const { return m_nMode == MODE_WRITE; }
    bool IsReading() const { return m_nMode == MODE_READ; }
    int32_t GetMode() const { return m_nMode; }
    int32_t GetBinding() const { return m_nBinding; }

    // Writing. Each appends one value; the name is ignored. The typed writes
    // throw XMLStoreException outside write mode.
    bool WriteInt(trelStringView name, int32_t value);
    bool WriteLong(trelStringView name, int32_t value);
    // Returns the value written.
    bool WriteBool(trelStringView name, bool value);
    bool WriteString(trelStringView name, trelStringView text);
    bool WriteStringArray(trelStringView name, const trelStringArray& array);
    // Writes nothing at all and returns false when data is null or length is
    // below 1; otherwise the length and the bytes.
    bool WriteBytes(trelStringView name, int32_t length, const void* data);
    bool WriteBytes(trelStringView name, std::string_view bytes)
    {
        return WriteBytes(name, static_cast<int32_t>(bytes.size()), bytes.data());
    }
    // Null: presence 0 and true. Otherwise presence 1 and the object's Write.
    bool WriteObject(trelStringView name, XMLObj* object);

    // Reading. Each consumes one value from the read position; the name is
    // ignored. The typed reads throw XMLStoreException outside read mode.
    // ReadInt/ReadLong throw when fewer than 4 bytes are left.
    int32_t ReadInt(trelStringView name);
    int32_t ReadLong(trelStringView name);
    bool ReadBool(trelStringView name);
    // A missing flag or count counts as 0 (a string read at the very end of
    // a message is empty); a count of 0 or below gives the empty string; a
    // count beyond the bytes left throws.
    trelString ReadString(trelStringView name);
    // Empties the array and fills it; a count that cannot fit in the bytes
    // left (8 bytes at least per string) throws before anything is reserved.
    bool ReadStringArray(trelStringView name, trelStringArray& array);
    // Reads the length; below 1, or missing at the end of the message:
    // returns false and leaves data as it was. A length beyond the bytes
    // left throws. Otherwise data receives the bytes and the result is true.
    bool ReadBytes(trelStringView name, std::string& data);
    // Null object: false, nothing read. Otherwise reads the presence flag;
    // 0 gives false; else the object's Read.
    bool ReadObject(trelStringView name, XMLObj* object);

    // Bytes left to read. Record readers use it to cap their own counts.
    size_t GetRemaining() const { return m_buffer.GetRemaining(); }
    // Throws XMLStoreException when `count` items of at least `minBytesEach`
    // bytes each cannot fit in the bytes left (a negative count fits: it
    // means none). Call it before reserving room for a counted list.
    void CheckCount(int64_t count, size_t minBytesEach, trelStringView what) const;

    // Counts one level of nesting for as long as it lives; throws
    // XMLStoreException beyond kMaxNesting levels. WriteObject and ReadObject
    // use it; records that nest by hand use it around the nested record.
    class NestingGuard {
    public:
        explicit NestingGuard(XMLStore& store);
        ~NestingGuard() { --m_store.m_nDepth; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        XMLStore& m_store;
    };

    // The largest message Load accepts on a socket (at most kMaxMessageSize;
    // a larger or negative value means kMaxMessageSize) and the budget its
    // announced length is reserved from (null: none). The reservation stays
    // with the store until TakeReservation hands it on.
    void SetReceiveLimit(int32_t maxLength, XMLStoreBudget* budget);
    int32_t GetReceiveLimit() const { return m_nReceiveLimit; }
    LoadRefusal GetLoadRefusal() const { return m_refusal; }
    // The length the last Load on a socket announced (0 before one).
    int32_t GetAnnouncedLength() const { return m_nAnnounced; }
    // Hands over the budget reservation of the message received.
    XMLStoreBudget::Reservation TakeReservation() { return std::move(m_reservation); }

    // Sends the message (socket: length then payload in pieces of at most
    // kPieceSize) or writes the payload to the file. The buffer is freed when
    // anything was sent or written. Returns false without a binding, when the
    // file cannot be written, or when a send fails.
    bool Commit();
    // Receives one message or reads the file into the store (read position
    // 0). Socket: a length that cannot be received, or 0, gives true and an
    // empty store; a length above kMaxMessageSize or below 0 gives false and
    // nothing more is read; a payload cut short gives false. File: false when
    // it cannot be read. No binding: true, content unchanged. A receive limit
    // or budget (SetReceiveLimit) refuses as a length above kMaxMessageSize.
    bool Load();

    // Receives exactly count bytes. Returns 0 when the peer closed, -1 on an
    // error or a receive time-out, otherwise the size of the last piece. Only
    // a non-blocking socket that has nothing yet is waited for (kRecvRetryPauseMs
    // between tries, kMaxRecvRetries tries in all).
    static int RecvRetry(trelSocketHandle s, char* buffer, int count, int flags);

    // The payload: the message built so far (write mode) or received.
    const std::string& GetContent() const { return m_buffer.GetBytes(); }
    // Makes bytes the payload to read (read position 0), as Load would.
    void SetContent(std::string bytes) { m_buffer.Attach(std::move(bytes)); }
    size_t GetCapacity() const { return m_buffer.GetCapacity(); }

private:
    void RequireMode(int32_t mode, const char16_t* message) const;
    void PutRaw32(uint32_t value);
    // Reads 4 bytes; false (and the rest consumed) when fewer are left.
    bool GetRaw32(uint32_t& value);
    int32_t ReadInt32(const char16_t* modeMessage, const char16_t* shortMessage);
    bool SendMessage();
    bool ReceiveMessage();

    int32_t m_nMode;
    int32_t m_nBinding = BINDING_NONE;
    trelMemFile m_buffer;
    trelString m_strFilePath;
    trelSocketHandle m_socket = TREL_INVALID_SOCKET;
    int m_nDepth = 0;
    int32_t m_nReceiveLimit = kMaxMessageSize;
    XMLStoreBudget* m_pBudget = nullptr;
    XMLStoreBudget::Reservation m_reservation;
    LoadRefusal m_refusal = LoadRefusal::kNone;
    int32_t m_nAnnounced = 0;
};
