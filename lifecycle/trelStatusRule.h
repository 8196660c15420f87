#pragma once
// A rule of a lifecycle status: it acts at fixed points of a document's life
// (before and after a check-in, before and after a status change, at a
// rollback). Each rule is a record of its own fields (the wire form), has a
// one-line string form (the status table's data column) and answers only for
// itself; the status manager decides which status's rules run.
//
// Types: 1 check-in revision restriction, 2 move to project, 3 change owner,
// 4 check-in change status, 5 access control, 6 change from a subsequent
// status, 7 change the other revisions' status.
//
// A rule held by a status manager is attached to it (SetManager) and asks it
// what it needs (security switch, status order, relative statuses, the
// set-status operation); a rule that is not attached asks the object
// manager's status manager. Hooks and queries are const: a rule does not
// change while it runs, so a definition is shared by every reader at once.
#include "foundation/trelError.h"
#include "foundation/trelStatusChangeInstance.h"
#include "platform/trelString.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <memory>

class trelStatusManager;

class trelStatusRule : public trelRecord {
public:
    static constexpr int32_t kCheckInRevRestriction = 1;
    static constexpr int32_t kMoveToProject = 2;
    static constexpr int32_t kChangeOwner = 3;
    static constexpr int32_t kCheckInChangeStatus = 4;
    static constexpr int32_t kAccessControl = 5;
    static constexpr int32_t kChangeFromSubsequentItem = 6;
    static constexpr int32_t kChangeOtherRevsStatus = 7;

    ~trelStatusRule() override = default;

    virtual int32_t GetType() const = 0;
    // A new rule of the same type and data, attached to no manager.
    virtual std::unique_ptr<trelStatusRule> Clone() const = 0;
    virtual trelString ToString() const = 0;
    // 0 when the text was taken; otherwise the rule is unchanged.
    virtual trelError FromString(trelStringView text) = 0;

    // The hooks; those a rule does not use answer 0.
    virtual trelError ExecuteStatusChangeAction(const trelStatusChangeInstance& change) const;
    // Non-zero refuses the check-in.
    virtual trelError ExecuteCheckInCheck(const trelStatusChangeInstance& change) const;
    virtual trelError ExecuteCheckInAction(const trelStatusChangeInstance& change) const;
    // The rollback gives the document, the user and the status of the
    // revision rolled back to in the same record.
    virtual trelError ExecuteRollbackAction(const trelStatusChangeInstance& rollback) const;
    // Non-zero refuses the status change.
    virtual trelError ExecuteStatusChangeCheck(const trelStatusChangeInstance& change) const;

    // Whether the rule can be stored (its string form reads back as it is).
    virtual bool IsValid() const { return true; }
    // Rebuilds what the rule derives from the vault's users and groups. The
    // status manager calls it under its lock held for writing, whenever it
    // takes a definition and when the access data changed.
    virtual void Refresh() {}

    void SetManager(trelStatusManager* manager) { m_pManager = manager; }
    // The manager the rule is attached to, else the object manager's (null
    // without an object manager).
    trelStatusManager* GetManager() const;

protected:
    trelStatusRule() = default;
    trelStatusRule(const trelStatusRule&) = default;
    trelStatusRule& operator=(const trelStatusRule&) = default;

private:
    trelStatusManager* m_pManager = nullptr;
};

// Clone for a rule class that copies as it stands.
template <typename Derived>
class trelStatusRuleOf : public trelStatusRule {
public:
    std::unique_ptr<trelStatusRule> Clone() const override
    {
        auto copy = std::make_unique<Derived>(static_cast<const Derived&>(*this));
        copy->SetManager(nullptr);
        return copy;
    }
};
