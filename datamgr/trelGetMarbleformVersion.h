#pragma once
// The CAD version of a CAD document, read through the CAD document-manager
// library. Default -1: also the answer for a file that is no CAD document,
// for a failed read and when the library is not available.
// Results as trel_ReadZqDocumentValue (0, 10, 13, 17, 760).
//
// Thread-safety: no state; any thread.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <cstdint>

class trelGetMarbleformVersion {
public:
    virtual ~trelGetMarbleformVersion() = default;

    // The document's revision file (project from the document pool).
    [[nodiscard]] trelError Execute(trelStringView document, trelStringView revision, int32_t& version);
    [[nodiscard]] trelError GetMarbleformVersion(trelStringView path, int32_t& version);
};
