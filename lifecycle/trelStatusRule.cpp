/*
 * Gives every hook a rule type does not override an answer of success, and finds the status
 * manager that a rule consults.
 */
#include "lifecycle/trelStatusRule.h"

#include "lifecycle/trelStatusManager.h"
#include "server/trelObjectManager.h"

trelError trelStatusRule::ExecuteStatusChangeAction(const trelStatusChangeInstance&) const
{
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRule::ExecuteCheckInCheck(const trelStatusChangeInstance&) const
{
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRule::ExecuteCheckInAction(const trelStatusChangeInstance&) const
{
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRule::ExecuteRollbackAction(const trelStatusChangeInstance&) const
{
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRule::ExecuteStatusChangeCheck(const trelStatusChangeInstance&) const
{
    return trelError(TREL_ERR_SUCCESS);
}

trelStatusManager* trelStatusRule::GetManager() const
{
    // An attached manager wins; otherwise the answer is the object manager's status manager, or
    // null when there is no object manager.
    if (m_pManager)
        return m_pManager;
    trelObjectManager* om = trel_GetObjectManager();
    return om ? om->GetStatusManager() : nullptr;
}
