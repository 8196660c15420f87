#pragma once
// Rule 7, change the other revisions' status: once a revision enters the
// status (by a check-in or a status change), every other revision of the
// document that holds the same status moves to the status Behavior picks,
// each by one set-status operation for the acting user (reason 61 after a
// check-in, 67 inside a status change). Archived revisions and the revision
// that caused the change are left alone, and so is every revision a
// set-status of the same request already changed: two such rules naming
// each other would otherwise move revisions back and forth without end.
//
// String form as rule 4.
#include "lifecycle/trelStatusRule.h"

class trelStatusRuleChangeOtherRevsStatus : public trelStatusRuleOf<trelStatusRuleChangeOtherRevsStatus> {
public:
    int32_t GetType() const override { return kChangeOtherRevsStatus; }
    trelString ToString() const override;
    // 83 for a malformed text; nothing changes then.
    trelError FromString(trelStringView text) override;
    bool IsValid() const override { return m_nBehavior >= 0 && m_nBehavior <= 9; }
    trelError ExecuteCheckInAction(const trelStatusChangeInstance& change) const override;
    trelError ExecuteStatusChangeAction(const trelStatusChangeInstance& change) const override;
    void DescribeFields(trelFieldVisitor& v) override
    {
        v.Int(u"Behavior", m_nBehavior);
        v.String(u"Status", m_strStatus);
    }

    int32_t GetBehavior() const { return m_nBehavior; }
    const trelString& GetStatus() const { return m_strStatus; }

    int32_t m_nBehavior = 0;
    trelString m_strStatus;

private:
    trelError Run(const trelStatusChangeInstance& change, bool checkIn) const;
};
