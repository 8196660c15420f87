#pragma once
// A small client of the server's three ports for tests and benchmarks,
// written from the published wire forms alone (it shares no code with the
// server's encoders): byte builders for each form, a reader that takes them
// apart again, and a loopback connection with time-outs.
//
// Forms (all numbers little-endian):
// - request port: a message is a u32 payload length and the payload; a
//   message string is u32 flag 1, u32 byte count, UTF-16LE units; ints are
//   4 bytes. The header is User, Password, Project, Request, Build,
//   BodyLength, ClientType.
// - archive (raw replies, admin port): a string is FF FE FF, the length in
//   units (1 byte below 255, else FF and 2 bytes below FFFE, else FF FF FF
//   and 4 bytes) and the UTF-16LE units; a count is 2 bytes below FFFF, else
//   FF FF and 4 bytes; a string array is a count and the strings.
// - admin frame: u32 L, then L bytes: User, Password, Project (archive
//   strings), Request, Build, BodyLength, ClientType, a reserved u32.
// - data port: an 8-bit string is a u32 byte count and the bytes; a UTF-16
//   string a u32 byte count and the UTF-16LE units.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelWire {

std::string U16(uint16_t v);
std::string U32(uint32_t v);
std::string Utf16Le(std::u16string_view text);

// Request port.
std::string StoreString(std::u16string_view text);
std::string Message(std::string_view payload);
std::string RequestHeader(std::u16string_view user, std::u16string_view password, std::u16string_view project,
                          uint32_t code, uint32_t build, uint32_t clientType, uint32_t bodyLength = 0);

// Archive forms.
std::string ArchiveString(std::u16string_view text);
std::string ArchiveCount(uint64_t count);
std::string ArchiveStringArray(const std::vector<std::u16string>& values);
// The admin frame with L in front (L counts the archive that follows).
std::string AdminFrame(std::u16string_view user, std::u16string_view password, std::u16string_view project,
                       uint32_t code, uint32_t build, uint32_t clientType, uint32_t bodyLength = 0);

// Data port.
std::string AnsiString(std::string_view text);
std::string WideString(std::u16string_view text);

// The client build code of a version a.b.c.d.
uint32_t BuildCode(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Takes a reply apart; every read past the end sets Failed() and gives 0 or
// empty.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    uint32_t U32();
    uint16_t U16();
    uint8_t U8();
    std::string Bytes(size_t n);
    std::u16string ArchiveString();
    uint64_t ArchiveCount();
    std::vector<std::u16string> ArchiveStringArray();
    // Message string: flag, byte count, bytes.
    std::u16string StoreString();
    std::string AnsiString();
    std::u16string WideString();
    size_t Left() const { return m_bytes.size() - m_pos; }
    bool Failed() const { return m_bFailed; }

private:
    std::string_view m_bytes;
    size_t m_pos = 0;
    bool m_bFailed = false;
};

} // namespace trelWire

// One TCP connection to 127.0.0.1 with receive and send time-outs (10 s by
// default), closed by the destructor. A source address (another loopback
// address such as "127.0.0.2") makes the server see a second peer.
class trelTestClient {
public:
    explicit trelTestClient(uint16_t port, uint32_t timeoutMs = 10000, const char* sourceAddress = nullptr);
    ~trelTestClient();
    trelTestClient(const trelTestClient&) = delete;
    trelTestClient& operator=(const trelTestClient&) = delete;

    bool IsConnected() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // Sends every byte; false when the connection refused them.
    bool Send(std::string_view bytes);
    // Ends the sending side (the server then sees the end of the data).
    void ShutdownSend();
    void Close();
    // Receives up to n bytes, fewer when the server closed or the time-out
    // came first.
    std::string Receive(size_t n);
    // Receives until the server closes (or the time-out).
    std::string ReceiveAll();
    // Whether the last Receive/ReceiveAll saw the server close the connection
    // (rather than a time-out or an error).
    bool SawClose() const { return m_bSawClose; }

private:
    int m_fd = -1;
    bool m_bSawClose = false;
};

// Sends the bytes on a new connection and returns everything the server sent
// until it closed; closed reports whether it did close.
std::string trel_TestExchange(uint16_t port, std::string_view request, bool* closed = nullptr,
                              bool shutdownSend = false);
