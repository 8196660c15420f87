#pragma once
// The update stamp of a CAD document, read through the CAD document-manager
// library. Default 0: also the answer for a file that is no CAD document,
// for a failed read and when the library is not available.
// Results as trel_ReadZqDocumentValue (0, 10, 13, 17, 760).
//
// Thread-safety: no state; any thread.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <cstdint>

class trelGetUpdateStamp {
public:
    virtual ~trelGetUpdateStamp() = default;

    // The document's revision file (project from the document pool).
    [[nodiscard]] trelError Execute(trelStringView document, trelStringView revision, int32_t& stamp);
    [[nodiscard]] trelError GetUpdateStamp(trelStringView path, int32_t& stamp);
};
