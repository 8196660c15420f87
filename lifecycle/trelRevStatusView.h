#pragma once
// What a revision scheme needs of the lifecycle statuses: whether a status
// manager exists and statuses are active, the default status, and for each
// status in lifecycle order its check-in revision restriction (the four Allow
// flags: positions 0 to 2, then working copies). The status manager fills it
// under its own lock; the scheme keeps a copy, so it never calls back into
// the status manager (lock order: server lock, status manager, scheme).
#include "platform/trelString.h"

#include <vector>

struct trelRevStatusRestriction {
    trelString name;
    // The status has a check-in revision restriction.
    bool hasRestriction = false;
    bool allow[4] = {false, false, false, false};
};

struct trelRevStatusView {
    // A status manager exists (the sequential scheme builds status lists
    // whether or not statuses are active; the stock scheme only when active).
    bool managerExists = false;
    bool active = false;
    trelString defaultStatus;
    std::vector<trelRevStatusRestriction> statuses;

    // The restriction of a status (names compared without regard to case),
    // or null when it has none, is unknown, or statuses are inactive.
    const trelRevStatusRestriction* FindRestriction(trelStringView status) const;
};
