#pragma once
// Rule 3, change owner: after a check-in into the status, after a status
// change to it and at a rollback to it, the document's owner becomes the
// rule's owner (an empty owner releases the ownership), with a note in the
// document's history.
#include "lifecycle/trelStatusRule.h"

class trelStatusRuleChangeOwner : public trelStatusRuleOf<trelStatusRuleChangeOwner> {
public:
    int32_t GetType() const override { return kChangeOwner; }
    trelString ToString() const override { return m_strOwner; }
    // Any text, the empty one included; 0.
    trelError FromString(trelStringView text) override;
    trelError ExecuteStatusChangeAction(const trelStatusChangeInstance& change) const override;
    trelError ExecuteCheckInAction(const trelStatusChangeInstance& change) const override;
    trelError ExecuteRollbackAction(const trelStatusChangeInstance& rollback) const override;
    void DescribeFields(trelFieldVisitor& v) override { v.String(u"owner", m_strOwner); }

    const trelString& GetOwner() const { return m_strOwner; }
    void SetOwner(trelStringView owner) { m_strOwner.assign(owner); }

private:
    trelError Execute(const trelString& document, const trelString& user) const;

    trelString m_strOwner;
};
