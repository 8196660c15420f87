// The wire container.
#include "network/trelNetContainer.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "network/trelSocketIo.h"
#include "platform/trelHeapReturn.h"
#include "server/EventLog.h"
#include "server/trelObjectManager.h"

#include <chrono>
#include <zlib.h>

namespace {

int64_t ClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PutU32(char* out, uint32_t v)
{
    // Little-endian whatever the host order: 0x01020304 becomes the bytes 04 03 02 01, and GetU32
    // reads them back in the same order.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* in)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(in[i]);
    return v;
}

// Sends every byte; the count, or the socket error value.
int SendAll(trelSocketHandle s, const char* data, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        ssize_t put = trel_SocketSend(s, data + sent, size - sent);
        // A send of zero bytes also counts as failure, so the loop cannot spin on a closed
        // connection.
        if (put <= 0)
            return TREL_SOCKET_ERROR;
        sent += static_cast<size_t>(put);
    }
    return static_cast<int>(size);
}

} // namespace

trelNetContainer::trelNetContainer(trelSocketHandle s, int32_t mode)
    : m_socket(s), m_nMode(mode),
      m_nCompressionLevel(static_cast<int32_t>(trel_GetServerRegDWORD(u"Compression Level", 1)))
{
    // The registry value (default 1) must be a zlib level from 0 to 9; anything else uses zlib's
    // default level.
    if (m_nCompressionLevel < Z_NO_COMPRESSION || m_nCompressionLevel > Z_BEST_COMPRESSION)
        m_nCompressionLevel = Z_DEFAULT_COMPRESSION;
    // A store container writes its archive into the sink, which Send takes later; a load container
    // gets its archive from GetArchive.
    if (m_nMode == MODE_STORE)
        m_pArchive = std::make_unique<trelMfcArchive>(static_cast<trelByteSink&>(m_sink));
}

trelNetContainer::~trelNetContainer() = default;

trelMfcArchive& trelNetContainer::GetArchive()
{
    if (!m_pArchive) {
        // For a load container the reader is built on the first call, over the bytes Receive
        // stored in m_received.
        m_pSource = std::make_unique<trelMemoryByteSource>(m_received);
        m_pArchive = std::make_unique<trelMfcArchive>(static_cast<trelByteSource&>(*m_pSource));
    }
    return *m_pArchive;
}

int trelNetContainer::CheckSendResult(int result, trelStringView label)
{
    // Any result other than the socket error value counts as success; an error is logged with its
    // label and text and becomes TREL_ERR_TRANSFER.
    if (result != TREL_SOCKET_ERROR)
        return 0;
    int32_t error = trel_GetLastSocketError();
    trel_LogMessage(TREL_LOG_ERRORX, u"%s : %s (%d)", label, trel_GetErrorText(static_cast<uint32_t>(error)), error);
    return TREL_ERR_TRANSFER;
}

std::string trelNetContainer::Encode(std::string_view content, int level)
{
    // The buffer takes the larger of size × 1.1 + 12 and zlib's bound, so 1000 bytes get 1112; the
    // 8 bytes before it hold the two lengths.
    uLongf capacity = static_cast<uLongf>(static_cast<double>(content.size()) * 1.1 + 12);
    capacity = std::max<uLongf>(capacity, compressBound(content.size()));
    std::string out(8 + capacity, '\0');
    uLongf compressed = capacity;
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 8), &compressed, reinterpret_cast<const Bytef*>(content.data()),
                  content.size(), level) != Z_OK)
        return {};
    // The header holds the uncompressed length, then the compressed one, and the string is then
    // cut to the bytes compress2 wrote.
    PutU32(out.data(), static_cast<uint32_t>(content.size()));
    PutU32(out.data() + 4, static_cast<uint32_t>(compressed));
    out.resize(8 + compressed);
    return out;
}

int trelNetContainer::Send()
{
    int64_t start = ClockMs();
    // Returns 1 for a load container without touching the socket, TREL_ERR_TRANSFER on a socket or
    // compression failure, and 0 when all bytes were sent.
    if (m_nMode != MODE_STORE)
        return 1;
    if (m_socket == TREL_INVALID_SOCKET)
        return TREL_ERR_TRANSFER;
    std::string content = m_sink.Take();
    trel_NoteHeapWork(content.size());
    std::string wire = Encode(content, m_nCompressionLevel);
    if (wire.empty()) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelNetContainer::Send() -- compression failed for %d bytes",
                        static_cast<uint32_t>(content.size()));
        return TREL_ERR_TRANSFER;
    }
    // Both lengths are read back from the encoded header for the timing and event logs.
    uint32_t n = GetU32(wire.data());
    uint32_t c = GetU32(wire.data() + 4);
    trelObjectManager* om = trel_GetObjectManager();
    if (om && om->GetRegParams().m_bEnableTiming)
        trel_LogMessage(TREL_LOG_TIMING, u"trelNetContainer::Send() -- %d %d", c, n);
    int code = CheckSendResult(SendAll(m_socket, wire.data(), 8), u"trelNetContainer::Send() -- Header");
    if (code != 0)
        return code;
    code = CheckSendResult(SendAll(m_socket, wire.data() + 8, c), u"trelNetContainer::Send() -- Body");
    if (code != 0)
        return code;
    trel_GetEventLog().LogNetSend(start, ClockMs(), static_cast<int32_t>(n), static_cast<int32_t>(c));
    return 0;
}

int trelNetContainer::Receive()
{
    int64_t start = ClockMs();
    if (m_nMode != MODE_LOAD)
        return 1;
    if (m_socket == TREL_INVALID_SOCKET)
        return TREL_ERR_TRANSFER;
    // A container receives once, so a second call returns 1 without reading.
    if (m_bReceived || !m_received.empty())
        return 1;
    char header[8];
    int code = CheckSendResult(SafeRecv(m_socket, header, 8, 0), u"trelNetContainer::Receive() -- Header");
    if (code != 0)
        return code;
    uint32_t n = GetU32(header);
    uint32_t c = GetU32(header + 4);
    // m_bReceived is set before the checks, so a refused header also stops later calls from
    // reading.
    m_bReceived = true;
    // A zero length in either field succeeds with nothing stored. Otherwise the ratio check
    // refuses, for example, n = 1,000,000 against c = 100, since 968 > 164.
    if (n == 0 || c == 0)
        return 0;
    // zlib expands at most about 1032 to 1: a larger n cannot be right, and
    // must not make the reader reserve memory for it.
    if (n > kMaxReceiveLength || c > compressBound(kMaxReceiveLength) || n / 1032 > c + 64)
        return 1;
    // The compressed block grows as its bytes arrive.
    std::string block;
    while (block.size() < c) {
        size_t at = block.size();
        // Each piece is at most 65536 bytes, so a header claiming a large c costs memory only as
        // fast as the peer really sends.
        size_t piece = std::min<size_t>(65536, c - at);
        block.resize(at + piece);
        int got = SafeRecv(m_socket, block.data() + at, static_cast<int>(piece), 0);
        code = CheckSendResult(got, u"trelNetContainer::Receive() -- Body");
        if (code != 0)
            return code;
    }
    std::string content(n, '\0');
    uLongf expanded = n;
    int rc = uncompress(reinterpret_cast<Bytef*>(content.data()), &expanded,
                        reinterpret_cast<const Bytef*>(block.data()), c);
    // The receive is logged even when expansion fails; the content must expand to exactly n bytes,
    // or Receive returns 1 and stores nothing.
    trel_GetEventLog().LogNetReceive(start, ClockMs(), static_cast<int32_t>(c), static_cast<int32_t>(n));
    if (rc != Z_OK || expanded != n)
        return 1;
    m_received = std::move(content);
    return 0;
}
