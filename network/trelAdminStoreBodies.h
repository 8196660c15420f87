#pragma once
// The raw request bodies of the admin port: BodyLength bytes sent after the
// frame, holding an archive. The body is checked before anything is
// reserved: a length over trelRequestBodyLimits::kAdminRawBody, or one that
// does not fit in the process-wide budget of bodies being received, is not
// read at all, and the request ends unanswered (the connection is closed).
// A body that passes reserves its length from the budget, and the buffer
// grows with the bytes that actually arrive, never ahead of them, so a
// client that announces a length and then stalls or closes holds no more
// than it sent.
#include "foundation/XMLStoreBudget.h"
#include "network/trelRawSocketFile.h"
#include "platform/trelString.h"

#include <cstdint>
#include <string>

class trelProjectInfo;

namespace trelAdminStoreBodies {

enum class RawBodyResult {
    kRead,     // every announced byte arrived
    kTooLong,  // over the limit: nothing read or reserved
    kNoBudget, // the budget cannot hold it: nothing read or reserved
    kCutShort, // the peer closed before the last byte
};

// Reads exactly length bytes from the file into body; the reservation holds
// the length from the budget while the caller keeps it.
RawBodyResult ReadRawBody(trelRawSocketFile& file, uint32_t length, XMLStoreBudget& budget, std::string& body,
                          XMLStoreBudget::Reservation& reservation);

// The body of the project-information request: project name, then the
// project record. Throws trelArchiveException when the body is shorter than
// its values.
void ParseProjectInfoBody(const std::string& body, trelString& project, trelProjectInfo& info);

} // namespace trelAdminStoreBodies
