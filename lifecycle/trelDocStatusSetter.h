#pragma once
// How the status rules that change statuses (the check-in change-status rule
// and the change-other-revisions rule) run the set-status operation: one
// item (document, revision (empty: the latest), new status) for a user, with
// the reason the rule gives (61 after a check-in, 67 inside a status change).
// The set-status operation implements it; the status manager hands the
// installed one to the rules, and tests install fakes.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <cstdint>

class trelDocStatusSetter {
public:
    virtual ~trelDocStatusSetter() = default;
    // The error of the operation's response (0 when the item was applied).
    [[nodiscard]] virtual trelError SetDocStatus(trelStringView document, trelStringView revision,
                                                 trelStringView status, trelStringView user, int32_t reason) = 0;
};
