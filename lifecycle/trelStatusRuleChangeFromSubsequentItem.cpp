/*
 * Holds the rule's single Allowed flag and, when that flag is off, refuses a status change whose
 * target comes earlier in the manager's order than the document's current status.
 */
#include "lifecycle/trelStatusRuleChangeFromSubsequentItem.h"

#include "foundation/trelFileDataText.h"
#include "lifecycle/trelStatusManager.h"
#include "server/trelObjectManager.h"

namespace {
constexpr int32_t kStepBackRefused = 85;
constexpr int32_t kReasonCheckIn = 61;
} // namespace

trelError trelStatusRuleChangeFromSubsequentItem::FromString(trelStringView text)
{
    m_bAllowed = trelFileDataText::LeadingInt(text) != 0;
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRuleChangeFromSubsequentItem::ExecuteStatusChangeCheck(const trelStatusChangeInstance& change) const
{
    // A check-in (reason 61) is never refused here.
    if (m_bAllowed || change.m_nReason == kReasonCheckIn)
        return trelError(TREL_ERR_SUCCESS);
    trelStatusManager* statuses = GetManager();
    trelObjectManager* om = trel_GetObjectManager();
    if (!statuses)
        return trelError(TREL_ERR_SUCCESS);
    const trelString current = om ? om->dpGetStatus(change.m_strDocument) : trelString();
    // Example: with the current status at index 3, a target at index 1 gives 85, while a target at
    // 3 or 4 passes.
    if (statuses->GetStatusIndex(change.m_strStatus) < statuses->GetStatusIndex(current))
        return trelError(kStepBackRefused);
    return trelError(TREL_ERR_SUCCESS);
}
