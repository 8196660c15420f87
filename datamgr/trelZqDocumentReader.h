#pragma once
// The read of one integer from a CAD document through the CAD
// document-manager library, shared by the update stamp and the CAD version
// readers: under the server lock for reading, the value starts at its
// default; a file that is no CAD document answers 0 with the default.
// Results: 0; 10 the server lock was not granted; 13 empty path, or missing
// file ("Document %s does not exist."); 17 no object manager or no library
// (logged); 760 a library call failed (logged).
#include "foundation/trelError.h"
#include "platform/trelZqDocumentMgr.h"

#include <functional>

struct trelZqDocumentRead {
    const char16_t* prefix; // "trelGetUpdateStamp::GetUpdateStamp() -- "
    int32_t defaultValue;
    std::function<int32_t(trelZqDocument&, int32_t&)> read;
};

[[nodiscard]] trelError trel_ReadZqDocumentValue(trelStringView path, int32_t& value, const trelZqDocumentRead& how);

// The revision file of a document (project from the document pool) read as
// above; 17 without an object manager.
[[nodiscard]] trelError trel_ReadZqRevisionValue(trelStringView document, trelStringView revision, int32_t& value,
                                                 const trelZqDocumentRead& how);
