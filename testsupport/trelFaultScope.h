#pragma once
// Arms file-system faults for one test and removes every rule when it goes
// out of scope, so that a failing assertion cannot leave a fault armed for
// the next test.
#include "platform/trelFaultInjection.h"

class trelFaultScope {
public:
    trelFaultScope() = default;
    ~trelFaultScope() { trel_FaultClearAll(); }
    trelFaultScope(const trelFaultScope&) = delete;
    trelFaultScope& operator=(const trelFaultScope&) = delete;

    // The nth call of the kind on a path matching the pattern (wildcards,
    // without regard to case; empty = any path) fails with the error.
    int Fail(trelFsCall call, trelWinError error, trelStringView pathPattern = {}, uint32_t nth = 1, uint32_t times = 1)
    {
        trelFaultRule rule;
        rule.call = call;
        rule.error = error;
        rule.pathPattern = trelString(pathPattern);
        rule.nth = nth;
        rule.times = times;
        return trel_FaultArm(rule);
    }
    // Every matching call fails.
    int FailAlways(trelFsCall call, trelWinError error, trelStringView pathPattern = {})
    {
        return Fail(call, error, pathPattern, 1, 0);
    }
    uint32_t Fired(int id) const { return trel_FaultFired(id); }
};
