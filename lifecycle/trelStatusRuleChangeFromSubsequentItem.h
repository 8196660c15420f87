#pragma once
// Rule 6, change from a subsequent status: with Allowed off, a status change
// that is no check-in may not move a document back in the lifecycle order
// (85); moving forward or staying is allowed.
#include "lifecycle/trelStatusRule.h"

class trelStatusRuleChangeFromSubsequentItem : public trelStatusRuleOf<trelStatusRuleChangeFromSubsequentItem> {
public:
    int32_t GetType() const override { return kChangeFromSubsequentItem; }
    // "1" or "0".
    trelString ToString() const override { return m_bAllowed ? u"1" : u"0"; }
    // Allowed is whether the text's leading integer is not 0; always 0.
    trelError FromString(trelStringView text) override;
    trelError ExecuteStatusChangeCheck(const trelStatusChangeInstance& change) const override;
    void DescribeFields(trelFieldVisitor& v) override { v.Bool(u"Allowed", m_bAllowed); }

    bool IsAllowed() const { return m_bAllowed; }
    void SetAllowed(bool allowed) { m_bAllowed = allowed; }

private:
    bool m_bAllowed = true;
};
