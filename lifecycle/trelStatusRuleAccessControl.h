#pragma once
// Rule 5, access control: while the definition's security switch is on, a
// read (write) restriction limits reading (writing) documents of the status
// to the users of the read (write) exceptions, named directly or through a
// group. A check-in into the status needs the write right (102).
//
// The exceptions are expanded into two user sets (name -> 1 named directly,
// 2 member of a named group) by Refresh, which the status manager calls
// under its lock held for writing whenever it takes a definition and when
// the access data changed; CanRead and CanWrite only read the sets, so any
// number of threads may ask at once. A rule that was never refreshed knows
// no user.
//
// String form: "%d%d00" (read and write restriction), the read count and
// U+000B, the write count and U+000B, then every read exception and every
// write exception, each followed by U+000B.
#include "foundation/trelStringSet.h"
#include "lifecycle/trelStatusRule.h"

class trelStatusRuleAccessControl : public trelStatusRuleOf<trelStatusRuleAccessControl> {
public:
    static constexpr char16_t kSeparator = u'\x0B';

    trelStatusRuleAccessControl() = default;
    // A copy keeps the lists and needs a Refresh of its own.
    trelStatusRuleAccessControl(const trelStatusRuleAccessControl& other);
    trelStatusRuleAccessControl& operator=(const trelStatusRuleAccessControl&) = delete;

    int32_t GetType() const override { return kAccessControl; }
    trelString ToString() const override;
    // 13 for a text shorter than 4 characters, or whose counts announce more
    // names than the text has characters; otherwise 0 (missing names are
    // empty). Nothing changes on 13.
    trelError FromString(trelStringView text) override;
    trelError ExecuteCheckInCheck(const trelStatusChangeInstance& change) const override;
    void Refresh() override { RefreshUsersFromList(); }
    void DescribeFields(trelFieldVisitor& v) override;

    // True when the restriction is off or the manager's security switch is
    // off; else whether the user is in the expanded set.
    bool CanRead(trelStringView user) const;
    bool CanWrite(trelStringView user) const;
    // Rebuilds both sets from the lists (write list first).
    void RefreshUsersFromList();
    bool NeedsExpansion() const { return m_bNeedsExpansion; }
    // The security switch of the definition that holds the rule, set by its
    // manager; until then the rule asks its manager.
    void SetSecurityEnabled(bool enabled) { m_security = enabled ? 1 : 0; }

    bool m_bReadRestriction = false;
    bool m_bWriteRestriction = false;
    trelStringArray m_readExceptions;
    trelStringArray m_writeExceptions;

private:
    bool SecurityEnabled() const;
    void Expand(const trelStringArray& list, trelStringSet& target, bool isReadList);

    trelStringSet m_readUsers{false, 0};
    trelStringSet m_writeUsers{false, 0};
    bool m_bNeedsExpansion = true;
    int m_security = -1; // -1: ask the manager
};
