// The admin port's raw request bodies.
#include "network/trelAdminStoreBodies.h"

#include "network/trelRequestBodyLimits.h"
#include "platform/trelByteStream.h"
#include "platform/trelMfcArchive.h"
#include "records/trelProjectInfo.h"

#include <algorithm>

namespace trelAdminStoreBodies {

RawBodyResult ReadRawBody(trelRawSocketFile& file, uint32_t length, XMLStoreBudget& budget, std::string& body,
                          XMLStoreBudget::Reservation& reservation)
{
    // Any earlier body and reservation are dropped first, so every early return leaves both empty.
    body.clear();
    reservation.Release();
    // The limit is checked before reserving, so an over-long length takes nothing from the budget.
    if (length > static_cast<uint32_t>(trelRequestBodyLimits::kAdminRawBody))
        return RawBodyResult::kTooLong;
    if (!budget.TryReserve(length, reservation))
        return RawBodyResult::kNoBudget;
    // Grown with what arrives: the buffer is never larger than the bytes
    // received plus one piece.
    constexpr size_t kPiece = 16384;
    // Each pass grows the buffer by at most 16384 bytes, reads into it, then shrinks it to what
    // arrived. For example, a length of 40000 arrives in pieces of 16384, 16384 and 7232.
    while (body.size() < length) {
        size_t at = body.size();
        size_t piece = std::min<size_t>(kPiece, length - at);
        body.resize(at + piece);
        size_t got = file.Read(body.data() + at, piece);
        body.resize(at + got);
        // A read of 0 means the peer closed. The reservation stays with the caller, who releases
        // it.
        if (got == 0)
            return RawBodyResult::kCutShort;
    }
    return RawBodyResult::kRead;
}

void ParseProjectInfoBody(const std::string& body, trelString& project, trelProjectInfo& info)
{
    trelMemoryByteSource source(body);
    trelMfcArchive ar(source);
    // The name and the record are read from the same archive; a short body throws from either
    // read.
    project = ar.ReadString();
    info.Serialize(ar);
}

} // namespace trelAdminStoreBodies
