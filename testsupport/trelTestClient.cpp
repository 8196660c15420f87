// The test client of the three ports, from the wire forms alone.
#include "testsupport/trelTestClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace trelWire {

// Writes the low byte first, so 0x1234 gives the bytes 34 12. Reader::U16 reads them back in the
// same order.
std::string U16(uint16_t v)
{
    std::string out(2, '\0');
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>(v >> 8);
    return out;
}

// Writes the least significant byte first, so 12 gives 0C 00 00 00.
std::string U32(uint32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Each UTF-16 unit becomes two bytes, low byte first, so u"ab" gives 61 00 62 00. A surrogate pair
// is written as its two units.
std::string Utf16Le(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text)
        out += U16(static_cast<uint16_t>(c));
    return out;
}

// The leading 1 is the flag. The count is in bytes, not units, so u"ab" gives 01 00 00 00 04 00 00
// 00 61 00 62 00.
std::string StoreString(std::u16string_view text)
{
    return U32(1) + U32(static_cast<uint32_t>(text.size() * 2)) + Utf16Le(text);
}

// The length prefix counts the payload only, not its own four bytes.
std::string Message(std::string_view payload)
{
    return U32(static_cast<uint32_t>(payload.size())) + std::string(payload);
}

// The parameters take clientType before bodyLength, but the wire order is BodyLength then
// ClientType. The whole header is wrapped as one message.
std::string RequestHeader(std::u16string_view user, std::u16string_view password, std::u16string_view project,
                          uint32_t code, uint32_t build, uint32_t clientType, uint32_t bodyLength)
{
    return Message(StoreString(user) + StoreString(password) + StoreString(project) + U32(code) + U32(build) +
                   U32(bodyLength) + U32(clientType));
}

// Always writes the wide form: FF, the FFFE marker, then the length in units. u"ab" gives FF FE FF
// 02 61 00 62 00, and 300 units give FF FE FF FF 2C 01 followed by the text.
std::string ArchiveString(std::u16string_view text)
{
    std::string out = "\xFF";
    out += U16(0xFFFE);
    size_t n = text.size();
    if (n < 0xFF) {
        out += static_cast<char>(n);
    } else if (n < 0xFFFE) {
        out += '\xFF';
        out += U16(static_cast<uint16_t>(n));
    } else {
        out += '\xFF';
        out += U16(0xFFFF);
        out += U32(static_cast<uint32_t>(n));
    }
    return out + Utf16Le(text);
}

// Because the test is a strict less-than, 0xFFFF itself takes the long form and is never confused
// with the escape. 70000 gives FF FF 70 11 01 00.
std::string ArchiveCount(uint64_t count)
{
    if (count < 0xFFFF)
        return U16(static_cast<uint16_t>(count));
    return U16(0xFFFF) + U32(static_cast<uint32_t>(count));
}

std::string ArchiveStringArray(const std::vector<std::u16string>& values)
{
    std::string out = ArchiveCount(values.size());
    for (const auto& v : values)
        out += ArchiveString(v);
    return out;
}

// The trailing U32(0) is the reserved field. L covers the three strings and all five integers, but
// not itself.
std::string AdminFrame(std::u16string_view user, std::u16string_view password, std::u16string_view project,
                       uint32_t code, uint32_t build, uint32_t clientType, uint32_t bodyLength)
{
    std::string body = ArchiveString(user) + ArchiveString(password) + ArchiveString(project) + U32(code) + U32(build) +
                       U32(bodyLength) + U32(clientType) + U32(0);
    return U32(static_cast<uint32_t>(body.size())) + body;
}

std::string AnsiString(std::string_view text)
{
    return U32(static_cast<uint32_t>(text.size())) + std::string(text);
}

std::string WideString(std::u16string_view text)
{
    return U32(static_cast<uint32_t>(text.size() * 2)) + Utf16Le(text);
}

uint32_t BuildCode(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a * 10000000u + b * 100000u + c * 10000u + d + 2001832801u;
}

// A short read sets the failure flag and jumps to the end, so Left() becomes 0. Every later read
// then also fails and returns empty: a failure is sticky.
std::string Reader::Bytes(size_t n)
{
    if (m_bFailed || Left() < n) {
        m_bFailed = true;
        m_pos = m_bytes.size();
        return {};
    }
    std::string out(m_bytes.substr(m_pos, n));
    m_pos += n;
    return out;
}

uint8_t Reader::U8()
{
    std::string b = Bytes(1);
    return b.empty() ? 0 : static_cast<uint8_t>(b[0]);
}

// A short read returns 0, the same as a real 0, so callers check Failed() to tell the two apart.
uint16_t Reader::U16()
{
    std::string b = Bytes(2);
    if (b.size() < 2)
        return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | (static_cast<uint8_t>(b[1]) << 8));
}

// Walks from the highest byte down, shifting left each time, so 0C 00 00 00 yields 12.
uint32_t Reader::U32()
{
    std::string b = Bytes(4);
    if (b.size() < 4)
        return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[i]);
    return v;
}

// An odd trailing byte is dropped.
static std::u16string FromUtf16Le(std::string_view bytes)
{
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    return out;
}

// Accepts both archive forms. A single byte below FF is a narrow length. After FF, the next U16 is
// either the FFFE wide marker, which is followed by a fresh length byte that escapes again on FF,
// or the length itself, where FFFF escapes to a U32. FF FE FF 02 reads 2 wide units, and 05 reads
// 5 narrow bytes.
std::u16string Reader::ArchiveString()
{
    uint8_t b = U8();
    bool wide = false;
    uint32_t n = b;
    if (b == 0xFF) {
        uint16_t w = U16();
        if (w == 0xFFFE) {
            wide = true;
            uint8_t b2 = U8();
            n = b2;
            if (b2 != 0xFF)
                goto have;
            w = U16();
        }
        n = w;
        if (w == 0xFFFF)
            n = U32();
    }
have:
    if (wide)
        return FromUtf16Le(Bytes(static_cast<size_t>(n) * 2));
    std::string narrow = Bytes(n);
    // Each narrow byte becomes one UTF-16 unit.
    return std::u16string(narrow.begin(), narrow.end());
}

uint64_t Reader::ArchiveCount()
{
    uint16_t c = U16();
    if (c != 0xFFFF)
        return c;
    return U32();
}

// Stops at the first failure, so a large count in a truncated reply does not run n empty reads.
std::vector<std::u16string> Reader::ArchiveStringArray()
{
    uint64_t n = ArchiveCount();
    std::vector<std::u16string> out;
    for (uint64_t i = 0; i < n && !m_bFailed; ++i)
        out.push_back(ArchiveString());
    return out;
}

std::u16string Reader::StoreString()
{
    // The flag is read and discarded, and its value is not checked.
    U32(); // flag
    return FromUtf16Le(Bytes(U32()));
}

std::string Reader::AnsiString()
{
    return Bytes(U32());
}

std::u16string Reader::WideString()
{
    return FromUtf16Le(Bytes(U32()));
}

} // namespace trelWire

trelTestClient::trelTestClient(uint16_t port, uint32_t timeoutMs, const char* sourceAddress)
{
    // On any failure below, the descriptor is closed and m_fd stays -1. IsConnected() is then
    // false, and Send and Receive do nothing.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // 1500 ms gives 1 s and 500000 µs. The time-out applies to each send or recv call, not to the
    // whole exchange.
    timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Binding to another loopback address before connect makes it the source address the server
    // sees.
    if (sourceAddress) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, sourceAddress, &source.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // The client always connects to 127.0.0.1.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

trelTestClient::~trelTestClient()
{
    Close();
}

// Setting -1 makes a second Close, or the destructor after Close, do nothing further.
void trelTestClient::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool trelTestClient::Send(std::string_view bytes)
{
    size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in
        // the test process.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // Interrupted calls are retried. A zero, a time-out or any other error ends the loop with
        // false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    // Returns false on an unconnected client even when bytes is empty.
    return m_fd >= 0;
}

void trelTestClient::ShutdownSend()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

std::string trelTestClient::Receive(size_t n)
{
    std::string out;
    // Reset here so that SawClose describes only this call.
    m_bSawClose = false;
    char buffer[65536];
    // A time-out makes recv fail without a close, so the loop ends and returns a short string with
    // SawClose false.
    while (m_fd >= 0 && out.size() < n) {
        size_t want = std::min(sizeof buffer, n - out.size());
        ssize_t got = ::recv(m_fd, buffer, want, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            m_bSawClose = true;
        if (got <= 0)
            break;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

std::string trelTestClient::ReceiveAll()
{
    std::string out;
    m_bSawClose = false;
    char buffer[65536];
    while (m_fd >= 0) {
        ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            m_bSawClose = true;
        // A reset after the server closed with unread bytes is a close too.
        if (got < 0 && errno == ECONNRESET)
            m_bSawClose = true;
        if (got <= 0)
            break;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

// Uses the default 10 s time-out. A failed connection gives an empty reply and sets closed to
// false.
std::string trel_TestExchange(uint16_t port, std::string_view request, bool* closed, bool shutdownSend)
{
    trelTestClient client(port);
    client.Send(request);
    // Half-closing tells the server the request has ended, while the reply can still be read.
    if (shutdownSend)
        client.ShutdownSend();
    std::string reply = client.ReceiveAll();
    if (closed)
        *closed = client.SawClose();
    return reply;
}
