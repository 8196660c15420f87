/*
 * Serializes record fields into one byte buffer and moves that buffer to or from a socket or a
 * file. Every integer is a little-endian 32-bit word. A string is a flag word, a byte count and
 * its UTF-16LE bytes. Field names are never written. Each read or write call checks the store's
 * mode through RequireMode. Input that is cut short or malformed throws XMLStoreException.
 * NestingGuard bounds how deeply records nest. Commit sends the buffer to a socket with a 4-byte
 * length prefix, or writes it to a file. Load fills the buffer back, bounded by the receive limit
 * and an optional byte budget.
 */
#include "foundation/XMLStore.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <sys/socket.h>
#include <thread>

namespace {

// A received message buffer starts this small and doubles as bytes arrive.
constexpr size_t kFirstReceiveChunk = 65536;

// Least significant byte first: 0x01020304 becomes the bytes 04 03 02 01.
void StoreLe32(unsigned char* out, uint32_t v)
{
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t LoadLe32(const unsigned char* in)
{
    // Inverse of StoreLe32: the bytes 04 03 02 01 load as 0x01020304.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Text up to the first NUL.
trelStringView CutAtNul(trelStringView text)
{
    size_t nul = text.find(char16_t(0));
    return nul == trelStringView::npos ? text : text.substr(0, nul);
}

} // namespace

XMLStore::XMLStore(int32_t mode) : m_nMode(mode) {}

XMLStore::~XMLStore() = default;

bool XMLStore::SetSocket(trelSocketHandle s)
{
    // A store bound to a socket or a file is never rebound; the existing binding stays.
    if (m_nBinding != BINDING_NONE)
        return false;
    m_nBinding = BINDING_SOCKET;
    m_socket = s;
    return true;
}

bool XMLStore::SetFile(trelStringView path)
{
    // The path is recorded only while the store is unbound; an existing socket or file binding is
    // left as it was.
    if (m_nBinding == BINDING_NONE) {
        m_nBinding = BINDING_FILE;
        m_strFilePath = trelString(path);
    }
    return true;
}

void XMLStore::RequireMode(int32_t mode, const char16_t* message) const
{
    if (m_nMode != mode)
        throw XMLStoreException(message);
}

void XMLStore::PutRaw32(uint32_t value)
{
    unsigned char b[4];
    StoreLe32(b, value);
    m_buffer.Write(b, 4);
}

bool XMLStore::GetRaw32(uint32_t& value)
{
    // With fewer than 4 bytes left, the remainder is consumed so later reads also find nothing,
    // and the value reads as 0. Example: 3 bytes left are all skipped.
    if (m_buffer.GetRemaining() < 4) {
        m_buffer.Skip(m_buffer.GetRemaining());
        value = 0;
        return false;
    }
    unsigned char b[4];
    m_buffer.Read(b, 4);
    value = LoadLe32(b);
    return true;
}

// ---- writing ----

bool XMLStore::WriteInt(trelStringView, int32_t value)
{
    RequireMode(MODE_WRITE, u"INCORRECT MODE, WriteInt()");
    PutRaw32(static_cast<uint32_t>(value));
    return true;
}

bool XMLStore::WriteLong(trelStringView, int32_t value)
{
    RequireMode(MODE_WRITE, u"INCORRECT MODE, WriteLong()");
    PutRaw32(static_cast<uint32_t>(value));
    return true;
}

bool XMLStore::WriteBool(trelStringView name, bool value)
{
    WriteInt(name, value ? 1 : 0);
    // Returns the value written, not success, so a false result here does not mean that nothing
    // was written.
    return value;
}

bool XMLStore::WriteString(trelStringView, trelStringView text)
{
    RequireMode(MODE_WRITE, u"WriteString() : Incorrect Mode");
    // The text is cut at its first NUL, then written as flag 1, byte count, bytes. Example: "ab"
    // becomes 1, 4, then a 0 b 0, 12 bytes in all.
    std::string bytes = trel_ToUtf16LeBytes(CutAtNul(text));
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        throw XMLStoreException(u"WriteString() : text too long");
    PutRaw32(1);
    PutRaw32(static_cast<uint32_t>(bytes.size()));
    m_buffer.Write(bytes.data(), bytes.size());
    return true;
}

bool XMLStore::WriteStringArray(trelStringView name, const trelStringArray& array)
{
    if (array.size() > static_cast<size_t>(INT32_MAX))
        throw XMLStoreException(u"WriteStringArray() : too many strings");
    // The count precedes the strings, which ReadStringArray relies on to size its array.
    WriteInt(name, static_cast<int32_t>(array.size()));
    for (const trelString& s : array)
        WriteString(name, s);
    return true;
}

bool XMLStore::WriteBytes(trelStringView, int32_t length, const void* data)
{
    // No data or a length below 1 writes nothing at all, not even a length word.
    if (!data || length < 1)
        return false;
    // A received buffer may not grow.
    if (!m_buffer.IsGrowable())
        throw XMLStoreException(u"WriteBytes() : Incorrect Mode");
    PutRaw32(static_cast<uint32_t>(length));
    m_buffer.Write(data, static_cast<size_t>(length));
    return true;
}

bool XMLStore::WriteObject(trelStringView name, XMLObj* object)
{
    // A presence flag precedes the record: 0 for none, 1 followed by the record's own fields.
    if (!object) {
        WriteBool(name, false);
        return true;
    }
    WriteBool(name, true);
    NestingGuard guard(*this);
    return object->Write(*this);
}

// ---- reading ----

int32_t XMLStore::ReadInt32(const char16_t* modeMessage, const char16_t* shortMessage)
{
    // Shared by ReadInt and ReadLong. The mode is checked before the buffer, and a short buffer
    // throws with the caller's message.
    RequireMode(MODE_READ, modeMessage);
    uint32_t v;
    if (!GetRaw32(v))
        throw XMLStoreException(shortMessage);
    return static_cast<int32_t>(v);
}

int32_t XMLStore::ReadInt(trelStringView)
{
    return ReadInt32(u"ReadInt() : Incorrect mode", u"ReadInt() : CFileException on read.");
}

int32_t XMLStore::ReadLong(trelStringView)
{
    return ReadInt32(u"ReadLong() : Incorrect mode", u"ReadLong() : CFileException on read.");
}

bool XMLStore::ReadBool(trelStringView name)
{
    return ReadInt(name) != 0;
}

trelString XMLStore::ReadString(trelStringView)
{
    RequireMode(MODE_READ, u"ReadString() : Incorrect mode");
    uint32_t flag, count;
    // A short buffer leaves flag and count at 0 (GetRaw32 zeroes them), which yields an empty
    // string rather than an exception.
    GetRaw32(flag);
    GetRaw32(count);
    // The count is taken as signed, so a word above INT32_MAX, such as 0xFFFFFFFF read as -1, also
    // gives an empty string.
    int32_t n = static_cast<int32_t>(count);
    if (n <= 0)
        return trelString();
    if (static_cast<size_t>(n) > m_buffer.GetRemaining()) {
        m_buffer.Skip(m_buffer.GetRemaining());
        throw XMLStoreException(u"ReadString() : CFileException on read.");
    }
    std::string_view bytes(m_buffer.Current(), static_cast<size_t>(n));
    m_buffer.Skip(bytes.size());
    // A nonzero flag decodes UTF-16LE. A zero flag decodes the bytes as ANSI text.
    trelString text = flag != 0 ? trel_FromUtf16LeBytes(bytes) // an odd last byte is dropped
                                : trel_AnsiToUtf16(bytes);
    // Cut at the first NUL, as the writer did, so decoded text never carries a NUL.
    size_t nul = text.find(char16_t(0));
    if (nul != trelString::npos)
        text.resize(nul);
    return text;
}

bool XMLStore::ReadStringArray(trelStringView name, trelStringArray& array)
{
    int32_t count = ReadInt(name);
    array.clear();
    if (count <= 0)
        return true;
    // A well-formed string takes at least its flag and its count.
    CheckCount(count, 8, u"ReadStringArray()");
    array.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        array.push_back(ReadString(name));
    return true;
}

bool XMLStore::ReadBytes(trelStringView, std::string& data)
{
    // No mode check here. Fewer than 4 bytes or a length below 1 returns false; a length past the
    // buffer consumes the rest and throws.
    uint32_t raw;
    if (!GetRaw32(raw))
        return false;
    int32_t length = static_cast<int32_t>(raw);
    if (length < 1)
        return false;
    if (static_cast<size_t>(length) > m_buffer.GetRemaining()) {
        m_buffer.Skip(m_buffer.GetRemaining());
        throw XMLStoreException(u"ReadBytes() : CFileException on read.");
    }
    data.assign(m_buffer.Current(), static_cast<size_t>(length));
    m_buffer.Skip(static_cast<size_t>(length));
    return true;
}

bool XMLStore::ReadObject(trelStringView name, XMLObj* object)
{
    if (!object)
        return false;
    // A presence flag of 0 returns false and leaves the object untouched.
    if (!ReadBool(name))
        return false;
    NestingGuard guard(*this);
    return object->Read(*this);
}

void XMLStore::CheckCount(int64_t count, size_t minBytesEach, trelStringView what) const
{
    if (count <= 0)
        return;
    // Dividing the remaining bytes, rather than multiplying the count, cannot overflow. The floor
    // of 1 keeps a zero minimum from dividing by zero.
    size_t each = std::max<size_t>(minBytesEach, 1);
    if (static_cast<uint64_t>(count) > m_buffer.GetRemaining() / each)
        throw XMLStoreException(trelString(what) + u" : count exceeds the message");
}

XMLStore::NestingGuard::NestingGuard(XMLStore& store) : m_store(store)
{
    // The depth is checked before it is raised, so a record past kMaxNesting throws without being
    // counted.
    if (m_store.m_nDepth >= kMaxNesting)
        throw XMLStoreException(u"Records nested too deep");
    ++m_store.m_nDepth;
}

// ---- transfer ----

bool XMLStore::Commit()
{
    // An unbound store commits nothing and returns false.
    if (m_nBinding == BINDING_SOCKET)
        return SendMessage();
    if (m_nBinding == BINDING_FILE) {
        std::string payload = m_buffer.Detach();
        return trelFileSystem::WriteFile(m_strFilePath, payload) == kWinErrorSuccess;
    }
    return false;
}

bool XMLStore::SendMessage()
{
    std::string payload = m_buffer.Detach();
    // Refused because the receiver reads the prefix as signed and would refuse any length above
    // INT32_MAX.
    if (payload.size() > static_cast<size_t>(INT32_MAX))
        return false;
    unsigned char prefix[4];
    StoreLe32(prefix, static_cast<uint32_t>(payload.size()));
    // A short message goes in one send: prefix and payload in one buffer.
    // (A longer payload is not copied for it.)
    constexpr size_t kOneSendSize = 16384;
    if (payload.size() <= kOneSendSize) {
        std::string message(4 + payload.size(), '\0');
        std::copy(prefix, prefix + 4, message.begin());
        std::copy(payload.begin(), payload.end(), message.begin() + 4);
        size_t offset = 0;
        // A send may take only part of the message, so the loop advances by what each call
        // accepted and gives up on zero or error.
        while (offset < message.size()) {
            ssize_t n = trel_SocketSend(m_socket, message.data() + offset, message.size() - offset);
            if (n <= 0)
                return false;
            offset += static_cast<size_t>(n);
        }
        return true;
    }
    // The prefix is held back (MSG_MORE) when a payload follows, so that a
    // short message leaves as one segment and the peer is woken once.
    const int prefixFlags = payload.empty() ? 0 : MSG_MORE;
    size_t sent = 0;
    while (sent < 4) {
        ssize_t n = trel_SocketSend(m_socket, prefix + sent, 4 - sent, prefixFlags);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    size_t offset = 0;
    while (offset < payload.size()) {
        // The payload goes in pieces of at most kPieceSize, each advanced by the bytes actually
        // sent.
        size_t piece = std::min(kPieceSize, payload.size() - offset);
        ssize_t n = trel_SocketSend(m_socket, payload.data() + offset, piece);
        if (n <= 0)
            return false;
        offset += static_cast<size_t>(n);
    }
    return true;
}

bool XMLStore::Load()
{
    if (m_nBinding == BINDING_SOCKET)
        return ReceiveMessage();
    if (m_nBinding == BINDING_FILE) {
        std::string bytes;
        if (trelFileSystem::ReadFile(m_strFilePath, bytes) != kWinErrorSuccess)
            return false;
        m_buffer.Attach(std::move(bytes));
        return true;
    }
    // Without a binding nothing is loaded and the current buffer is kept.
    return true;
}

void XMLStore::SetReceiveLimit(int32_t maxLength, XMLStoreBudget* budget)
{
    // A negative limit, or one above kMaxMessageSize, becomes kMaxMessageSize; -1 gives
    // kMaxMessageSize.
    m_nReceiveLimit = maxLength < 0 || maxLength > kMaxMessageSize ? kMaxMessageSize : maxLength;
    m_pBudget = budget;
}

bool XMLStore::ReceiveMessage()
{
    m_refusal = LoadRefusal::kNone;
    unsigned char prefix[4] = {0, 0, 0, 0};
    // A missing or partial prefix counts as an empty message, not a failure, so the reads that
    // follow find no bytes and throw.
    if (RecvRetry(m_socket, reinterpret_cast<char*>(prefix), 4, 0) != 4) {
        m_buffer.Attach(std::string());
        return true;
    }
    // Read as signed: a prefix above INT32_MAX turns negative and is refused as too long.
    int32_t length = static_cast<int32_t>(LoadLe32(prefix));
    m_nAnnounced = length;
    if (length == 0) {
        m_buffer.Attach(std::string());
        return true;
    }
    if (length < 0 || length > m_nReceiveLimit) {
        m_refusal = LoadRefusal::kTooLong;
        return false;
    }
    // The reservation is kept in m_reservation and released again if the message arrives cut
    // short.
    if (m_pBudget && !m_pBudget->TryReserve(static_cast<size_t>(length), m_reservation)) {
        m_refusal = LoadRefusal::kNoBudget;
        return false;
    }

    // Without a budget, grow as the bytes arrive, so that the announced
    // length alone reserves nothing; with one, the length it holds is taken
    // at once, so that the budget is what the buffers hold. Each buffer is
    // made at its exact size (a string's own growth may double past it).
    const size_t total = static_cast<size_t>(length);
    std::string bytes(m_pBudget ? total : 0, '\0');
    size_t have = 0;
    while (have < total) {
        if (have == bytes.size()) {
            // Growth example with no budget and a total of 200000: 65536, then 131072, then
            // min(200000, 262144) = 200000. With a budget the buffer starts at the full size and
            // never grows.
            std::string grown(std::min(total, bytes.empty() ? kFirstReceiveChunk : bytes.size() * 2), '\0');
            std::copy(bytes.begin(), bytes.end(), grown.begin());
            bytes.swap(grown);
        }
        // Each receive asks for at most kPieceSize, and never more than the space left in the
        // buffer.
        size_t ask = std::min(kPieceSize, bytes.size() - have);
        ssize_t n = trel_SocketRecv(m_socket, bytes.data() + have, ask);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    if (have < total) {
        // The budget is given back so that a failed receive holds no bytes.
        m_refusal = LoadRefusal::kCutShort;
        m_reservation.Release();
        return false;
    }
    m_buffer.Attach(std::move(bytes));
    return true;
}

// Returns count once every byte has arrived, 0 when the peer closes, and -1 on any other error.
// Partial receives accumulate across calls.
int XMLStore::RecvRetry(trelSocketHandle s, char* buffer, int count, int flags)
{
    if (count <= 0)
        return 0;
    int remaining = count;
    int retries = 0;
    for (;;) {
        ssize_t n = trel_SocketRecv(s, buffer + (count - remaining), static_cast<size_t>(remaining), flags);
        if (n == 0)
            return 0;
        if (n < 0) {
            // Only a socket that does not block is waited for; on a blocking
            // socket EAGAIN is its receive time-out, and that ends the wait.
            bool wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;
            bool nonBlocking = (flags & MSG_DONTWAIT) != 0 || trel_SocketIsNonBlocking(s);
            // Retries are not reset after progress, so one call waits at most kMaxRecvRetries + 1
            // pauses in all.
            if (wouldBlock && nonBlocking && retries <= kMaxRecvRetries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kRecvRetryPauseMs));
                ++retries;
                continue;
            }
            return -1;
        }
        if (n == remaining)
            return static_cast<int>(n);
        remaining -= static_cast<int>(n);
    }
}
