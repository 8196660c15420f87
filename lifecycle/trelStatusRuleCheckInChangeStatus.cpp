/*
 * Implements rule 4 and the string form shared with rule 7. After a check-in into the status, it
 * finds the relative target status and calls the manager's set-status operation inside a request
 * scope, so a revision that the same request has already changed is left alone.
 */
#include "lifecycle/trelStatusRuleCheckInChangeStatus.h"

#include "foundation/trelFileDataText.h"
#include "foundation/trelStrings.h"
#include "lifecycle/trelDocStatusSetter.h"
#include "lifecycle/trelStatusManager.h"
#include "lifecycle/trelStatusRequestScope.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"

namespace {
constexpr int32_t kReasonCheckIn = 61;
} // namespace

trelString trelStatusRuleCheckInChangeStatus::FormatBehavior(int32_t behavior, const trelString& status)
{
    // Example: behavior 2 and status Released give 12,Released; the leading 1 marks the form that
    // carries a status.
    return trel_Format(u"1%d,%s", behavior, status);
}

bool trelStatusRuleCheckInChangeStatus::ParseBehavior(trelStringView text, int32_t& behavior, trelString& status)
{
    // Example: 03 gives behavior 3 and an empty status.
    if (text.size() >= 2 && text[0] == u'0') {
        behavior = trelFileDataText::LeadingInt(text.substr(1));
        status.clear();
        return true;
    }
    // Example: 12,Released gives 2 and Released; only one digit fits, so 112,X is refused.
    if (text.size() >= 3 && text[0] == u'1' && text[1] >= u'0' && text[1] <= u'9' && text[2] == u',') {
        behavior = text[1] - u'0';
        status.assign(text.substr(3));
        return true;
    }
    return false;
}

trelString trelStatusRuleCheckInChangeStatus::ToString() const
{
    return FormatBehavior(m_nBehavior, m_strStatus);
}

trelError trelStatusRuleCheckInChangeStatus::FromString(trelStringView text)
{
    int32_t behavior = 0;
    trelString status;
    if (!ParseBehavior(text, behavior, status))
        return trelError(TREL_ERR_STATUS_RULE_PARSE);
    m_nBehavior = behavior;
    m_strStatus = std::move(status);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRuleCheckInChangeStatus::ExecuteCheckInAction(const trelStatusChangeInstance& change) const
{
    if (m_nBehavior == 0)
        return trelError(TREL_ERR_SUCCESS);
    trelStatusManager* statuses = GetManager();
    trelObjectManager* om = trel_GetObjectManager();
    if (!statuses || !om)
        return trelError(TREL_ERR_GENERAL, TREL_MSG_NO_OBJECT_MANAGER);
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    // With all three settings on, the rule acts only when the latest-revision field is set and the
    // checked-in revision is stored with the status being entered.
    if (settings.LifecycleEnabled && settings.AllowStatusChangeOnCheckIn &&
        settings.ValidateRevisionUsingSelectedStatusOnCheckIn) {
        // Only a revision stored with the status chosen at the check-in.
        if (change.m_strLatestRevision.empty())
            return trelError(TREL_ERR_SUCCESS);
        trelString stored;
        bool isNew = false;
        (void)trelStatusManager::GetDocStatus(change.m_strDocument, change.m_strRevision, stored, isNew);
        if (!trel_StringsEqual(stored, change.m_strStatus, false))
            return trelError(TREL_ERR_SUCCESS);
    }
    const trelString target = statuses->GetRelativeStatus(change.m_strStatus, m_nBehavior, m_strStatus);
    std::shared_ptr<trelDocStatusSetter> setter = statuses->GetDocStatusSetter();
    if (!setter)
        return trelError(TREL_ERR_GENERAL);
    trelStatusRequestScope scope;
    // The item names the latest revision; the check-in just stored it.
    trelString latest = change.m_strRevision;
    if (latest.empty())
        om->dpGetLatestRevision(change.m_strDocument, latest);
    // The revision is marked before the call so that nested rules run by the set-status see it as
    // changed; a second mark in the same request returns success without acting.
    if (!trelStatusRequestScope::MarkChanged(change.m_strDocument, latest))
        return trelError(TREL_ERR_SUCCESS);
    return setter->SetDocStatus(change.m_strDocument, u"", target, change.m_strUser, kReasonCheckIn);
}
