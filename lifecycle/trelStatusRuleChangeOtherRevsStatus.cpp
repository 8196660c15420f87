/*
 * When a revision enters a status, moves every other non-archived revision of the document that
 * holds the same status to the relative status that Behavior picks, using rule 4's string form.
 * Run collects the labels first, then opens a request scope and calls the manager's set-status
 * operation for each label still in that status and not yet marked; nested rules run by that
 * operation share the scope.
 */
#include "lifecycle/trelStatusRuleChangeOtherRevsStatus.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "lifecycle/trelDocStatusSetter.h"
#include "lifecycle/trelStatusManager.h"
#include "lifecycle/trelStatusRequestScope.h"
#include "lifecycle/trelStatusRuleCheckInChangeStatus.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <vector>

namespace {
constexpr int32_t kReasonCheckIn = 61;
constexpr int32_t kReasonStatusChange = 67;
} // namespace

trelString trelStatusRuleChangeOtherRevsStatus::ToString() const
{
    return trelStatusRuleCheckInChangeStatus::FormatBehavior(m_nBehavior, m_strStatus);
}

trelError trelStatusRuleChangeOtherRevsStatus::FromString(trelStringView text)
{
    int32_t behavior = 0;
    trelString status;
    if (!trelStatusRuleCheckInChangeStatus::ParseBehavior(text, behavior, status))
        return trelError(TREL_ERR_STATUS_RULE_PARSE);
    m_nBehavior = behavior;
    m_strStatus = std::move(status);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRuleChangeOtherRevsStatus::ExecuteCheckInAction(const trelStatusChangeInstance& change) const
{
    return Run(change, true);
}

trelError trelStatusRuleChangeOtherRevsStatus::ExecuteStatusChangeAction(const trelStatusChangeInstance& change) const
{
    return Run(change, false);
}

trelError trelStatusRuleChangeOtherRevsStatus::Run(const trelStatusChangeInstance& change, bool checkIn) const
{
    // A Behavior of 0 disables the rule.
    if (m_nBehavior == 0)
        return trelError(TREL_ERR_SUCCESS);
    trelStatusManager* statuses = GetManager();
    if (!statuses)
        return trelError(TREL_ERR_GENERAL, TREL_MSG_NO_OBJECT_MANAGER);
    const trelString& document = change.m_strDocument;
    const trelString& revision = change.m_strRevision;
    // Computed once for all revisions, from the status just entered.
    const trelString target = statuses->GetRelativeStatus(change.m_strStatus, m_nBehavior, m_strStatus);
    if (checkIn) {
        trelString stored;
        bool isNew = false;
        (void)trelStatusManager::GetDocStatus(document, revision, stored, isNew);
        // After a check-in, the rule acts only when the checked-in revision is stored with the
        // status being entered.
        if (!trel_StringsEqual(stored, change.m_strStatus, false))
            return trelError(TREL_ERR_SUCCESS);
    }
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, u""));
    if (!revisions)
        return trelError(TREL_ERR_SUCCESS);
    // The labels first: each set-status below rewrites the revision table.
    std::vector<trelString> labels;
    const int rows = revisions->GetRowCount();
    for (int i = 0; i < rows; ++i) {
        // A check-in walks the table from the last row to the first, and a status change from the
        // first row to the last, which decides the order of the set-status calls.
        const int row = checkIn ? rows - 1 - i : i;
        trelString label = revisions->GetCellString(row, 0);
        if (label.empty() || trel_StringsEqual(label, revision, false) || revisions->IsArchived(label))
            continue;
        labels.push_back(std::move(label));
    }
    revisions.reset();

    std::shared_ptr<trelDocStatusSetter> setter = statuses->GetDocStatusSetter();
    if (!setter)
        return trelError(TREL_ERR_GENERAL);
    // With this scope open, nested set-status calls share one marked set; when this is the
    // outermost scope, the set is emptied as Run returns.
    trelStatusRequestScope scope;
    trelError last(TREL_ERR_SUCCESS);
    for (const trelString& label : labels) {
        trelString stored;
        bool isNew = false;
        (void)trelStatusManager::GetDocStatus(document, label, stored, isNew);
        // Read again for each label because an earlier set-status, through nested rules, may
        // already have moved this revision.
        if (!trel_StringsEqual(stored, change.m_strStatus, false))
            continue;
        if (!trelStatusRequestScope::MarkChanged(document, label)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelStatusRuleChangeOtherRevsStatus::Execute() -- %s revision %s was changed by this "
                            u"request already; its status stays %s.",
                            document, label, stored);
            continue;
        }
        // The result of the last set-status is the answer and earlier results are not kept; when
        // every label is skipped, the answer is success.
        last = setter->SetDocStatus(document, label, target, change.m_strUser,
                                    checkIn ? kReasonCheckIn : kReasonStatusChange);
    }
    return last;
}
