#pragma once
// Rule 1, check-in revision restriction: which revision positions a check-in
// into the status may change. Allow[0] to Allow[2] are the primary,
// secondary and tertiary positions, Allow[3] working copies. The check runs
// at a check-in and when a client asks for next revisions; it reads the
// vault's revision scheme through the object manager.
//
// String form "0%d%d%d%d" (Allow[0] to Allow[3]).
#include "lifecycle/trelStatusRule.h"

class trelStatusRuleCheckInRevRestriction : public trelStatusRuleOf<trelStatusRuleCheckInRevRestriction> {
public:
    int32_t GetType() const override { return kCheckInRevRestriction; }
    trelString ToString() const override;
    // 83 for a text shorter than 5 characters or not starting with '0';
    // nothing changes then.
    trelError FromString(trelStringView text) override;
    // 0, 200 (a new document's revision uses no position the scheme knows)
    // or 210 (a change the status does not allow).
    trelError ExecuteCheckInCheck(const trelStatusChangeInstance& change) const override;
    void DescribeFields(trelFieldVisitor& v) override
    {
        for (bool& allow : m_allow)
            v.Bool(u"Allow", allow);
    }

    // Allow[index]; false outside 0 to 3.
    bool GetAllow(int index) const { return index >= 0 && index < 4 && m_allow[index]; }
    void SetAllow(int index, bool allow)
    {
        if (index >= 0 && index < 4)
            m_allow[index] = allow;
    }

private:
    bool m_allow[4] = {false, false, false, false};
};
