#pragma once
// Writes a configuration's properties into a CAD file through the CAD
// document-manager library (the data manager's property update).
//
// Only the first configuration entry of the info is written: a property with
// an empty value is removed from that configuration, any other is written,
// and added as text when it does not exist yet. Then the document is saved.
//
// Results: 0 written; 1 the file is no CAD document; 13 empty path, missing
// file, no configuration entry or no property list; 17 the library cannot be
// had (logged); 760 a library call failed (logged with the library's status
// and text when it failed by exception). A save that answers "not saved" is
// a failure too (760), so a file left unchanged is never reported written.
//
// Thread-safety: no state; any thread (the caller holds the server lock).
#include "foundation/trelError.h"
#include "platform/trelString.h"

class trelConfigInfo;

class trelZQConfigPropertyUtils {
public:
    virtual ~trelZQConfigPropertyUtils() = default;

    [[nodiscard]] trelError WriteProperties(trelStringView path, trelConfigInfo* info);

    // A status below zero raises trelError 760 when raise is set; the answer
    // is true for status 0.
    static bool CheckResult(int32_t status, bool raise);
};
