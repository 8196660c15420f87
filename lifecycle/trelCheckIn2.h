#pragma once
// The check-in of a document revision. The full operation (files, tables,
// history, notifications) is not built yet: Execute refuses every check-in
// with an error and changes nothing.
#include "foundation/trelError.h"

class trelCheckInInfo;

class trelCheckIn2 {
public:
    trelCheckIn2() = default;
    virtual ~trelCheckIn2() = default;

    // The check-in; takes the server lock for writing itself. The result is
    // also stored in error.
    [[nodiscard]] virtual trelError Execute(trelCheckInInfo& info, trelError& error);
};
