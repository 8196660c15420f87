#pragma once
// The wire container: an archive built in memory and sent as one compressed
// block, for the large replies (the client tree, a branch of it, a log).
//
// On the wire: u32 n (the content's length before compression), u32 c (the
// compressed length), then c bytes of zlib stream (compress2 at the registry
// value "Compression Level", default 1). An empty container is n = 0 and
// zlib's encoding of nothing.
//
// A container lives for one reply: made with the socket and a mode, filled
// (or read) through GetArchive, sent (or received) once.
#include "platform/trelByteStream.h"
#include "platform/trelMfcArchive.h"
#include "platform/trelSocket.h"
#include "platform/trelString.h"

#include <cstdint>
#include <memory>
#include <string>

class trelNetContainer {
public:
    static constexpr int32_t MODE_STORE = 0;
    static constexpr int32_t MODE_LOAD = 1;
    // The largest content Receive expands (a client-side limit: a hostile
    // header must not make it reserve more).
    static constexpr uint32_t kMaxReceiveLength = 256u * 1024u * 1024u;

    trelNetContainer(trelSocketHandle s, int32_t mode);
    ~trelNetContainer();
    trelNetContainer(const trelNetContainer&) = delete;
    trelNetContainer& operator=(const trelNetContainer&) = delete;

    // The archive to serialise into (store) or read from (load; valid after
    // a successful Receive).
    trelMfcArchive& GetArchive();

    // 0 sent; 1 not in store mode; 40 invalid socket or a send failed.
    [[nodiscard]] int Send();
    // 0 received (an empty container too); 1 wrong mode, already holding
    // data, a length over kMaxReceiveLength or a failed expansion; 40
    // invalid socket or a receive failure.
    [[nodiscard]] int Receive();

    // 40 (after logging "%s : %s (%d)" at ErrorX) when the result is the
    // socket error value; 0 otherwise.
    static int CheckSendResult(int result, trelStringView label);

    // The container's wire bytes for a content (what Send puts on the
    // socket).
    static std::string Encode(std::string_view content, int level);

private:
    trelSocketHandle m_socket;
    int32_t m_nMode;
    int32_t m_nCompressionLevel;
    trelMemoryByteSink m_sink;
    std::string m_received;
    bool m_bReceived = false;
    std::unique_ptr<trelMemoryByteSource> m_pSource;
    std::unique_ptr<trelMfcArchive> m_pArchive;
};
