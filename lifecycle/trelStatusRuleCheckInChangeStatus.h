#pragma once
// Rule 4, check-in change status: right after a check-in into the status,
// the document moves to the status that Behavior picks (through the
// manager's relative status; 0 does nothing), by the set-status operation
// for the checking-in user with reason 61.
//
// String form "1%d,%s" (Behavior, Status); also read: "0" followed by the
// behaviour number (no status).
#include "lifecycle/trelStatusRule.h"

class trelStatusRuleCheckInChangeStatus : public trelStatusRuleOf<trelStatusRuleCheckInChangeStatus> {
public:
    int32_t GetType() const override { return kCheckInChangeStatus; }
    trelString ToString() const override;
    // 83 for a malformed text; nothing changes then.
    trelError FromString(trelStringView text) override;
    // A behaviour of more than one digit, or a negative one, would not read
    // back from the string form.
    bool IsValid() const override { return m_nBehavior >= 0 && m_nBehavior <= 9; }
    trelError ExecuteCheckInAction(const trelStatusChangeInstance& change) const override;
    void DescribeFields(trelFieldVisitor& v) override
    {
        v.Int(u"Behavior", m_nBehavior);
        v.String(u"Status", m_strStatus);
    }

    int32_t GetBehavior() const { return m_nBehavior; }
    const trelString& GetStatus() const { return m_strStatus; }

    // Both string forms of rules 4 and 7.
    static trelString FormatBehavior(int32_t behavior, const trelString& status);
    static bool ParseBehavior(trelStringView text, int32_t& behavior, trelString& status);

    int32_t m_nBehavior = 0;
    trelString m_strStatus;
};
