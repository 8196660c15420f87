/*
 * Checks a check-in against four allow flags, kept as the text "0" followed by one digit per flag.
 * The revision manager of the installed object manager matches the new revision. With a latest
 * revision, the two are compared position by position. For a new document, the code instead finds
 * the revision's deepest position and the scheme's default revisions. The answer is 0, the
 * bad-revision error or kNotAllowed.
 */
#include "lifecycle/trelStatusRuleCheckInRevRestriction.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileDataText.h"
#include "foundation/trelStrings.h"
#include "lifecycle/trelRevManager.h"
#include "server/trelObjectManager.h"

#include <algorithm>
#include <memory>

namespace {
constexpr int32_t kNotAllowed = 210;
} // namespace

trelString trelStatusRuleCheckInRevRestriction::ToString() const
{
    return trel_Format(u"0%d%d%d%d", m_allow[0] ? 1 : 0, m_allow[1] ? 1 : 0, m_allow[2] ? 1 : 0, m_allow[3] ? 1 : 0);
}

trelError trelStatusRuleCheckInRevRestriction::FromString(trelStringView text)
{
    // The flags are written only after this test, so a refused text changes nothing; "00101" sets
    // Allow[1] and Allow[3].
    if (text.size() < 5 || text[0] != u'0')
        return trelError(TREL_ERR_STATUS_RULE_PARSE);
    // Each flag is one character; the last one takes what trails it.
    for (int i = 3; i >= 0; --i)
        m_allow[i] = trelFileDataText::LeadingInt(i == 3 ? text.substr(4) : text.substr(i + 1, 1)) != 0;
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRuleCheckInRevRestriction::ExecuteCheckInCheck(const trelStatusChangeInstance& change) const
{
    trelObjectManager* om = trel_GetObjectManager();
    std::shared_ptr<trelRevManager> scheme = om ? om->GetRevManager() : nullptr;
    // Without a revision manager every check-in passes.
    if (!scheme)
        return trelError(TREL_ERR_SUCCESS);
    const trelString& revision = change.m_strRevision;
    const trelString& latest = change.m_strLatestRevision;
    bool workingCopy = false, optionalPresent = false;
    (void)scheme->Check(revision, workingCopy, optionalPresent);
    const int32_t position = scheme->GetPositionIndex(revision);
    int32_t result = TREL_ERR_SUCCESS;

    trelRevDifference difference;
    if (!latest.empty()) {
        // A latest revision that the scheme cannot match lets the check-in pass.
        if (!scheme->CompareRevisions(latest, revision, difference))
            return trelError(TREL_ERR_SUCCESS);
        if (trel_StringsEqual(revision, latest, false) && m_allow[3] && workingCopy)
            return trelError(TREL_ERR_SUCCESS);
        const bool changed[3] = {difference.m_bPrimaryChanged, difference.m_bSecondaryChanged,
                                 difference.m_bTertiaryChanged};
        bool latestWorkingCopy = false, latestOptional = false;
        (void)scheme->Check(latest, latestWorkingCopy, latestOptional);
        const int32_t last = scheme->GetPositionCount() - 1;
        const bool optionalTrailing = scheme->IsTrailingRevOptional();
        // The value 3 means no position changed without permission; as an index it also reads
        // Allow[3], so the next test then refuses a working copy when Allow[3] is not set.
        int violation = 3;
        for (int i = 0; i < 3; ++i) {
            if (!changed[i] || m_allow[i])
                continue;
            // Dropping the optional trailing position needs no permission.
            if (i == last && optionalTrailing && latestOptional && !optionalPresent)
                continue;
            violation = i;
            break;
        }
        if (!m_allow[violation] && workingCopy)
            return trelError(kNotAllowed);
        if (violation < 3) {
            result = kNotAllowed;
            // Lower positions reset to their first values may follow an allowed higher change.
            // With Allow[0], A-05.3 to B-01.1 passes and B-02.1 is refused. With only Allow[1],
            // A-05.3 to A-06.1 passes because A is kept and 1 is a first value.
            if (!scheme->IsSequential() && !optionalTrailing) {
                bool first[3] = {false, false, false};
                (void)scheme->GetPositionFlags(revision, first);
                if (m_allow[0] && first[1] && first[2])
                    result = TREL_ERR_SUCCESS;
                else if (!m_allow[0] && m_allow[1] && !changed[0] && first[2])
                    result = TREL_ERR_SUCCESS;
            }
        }
        return trelError(result);
    }

    // The position is the deepest one the revision fills, so C-07 gives 1; an unmatched revision
    // gives -1 and the bad-revision error.
    if (position < 0 || position > 2)
        return trelError(TREL_ERR_BAD_REVISION);
    if (m_allow[position])
        return trelError(workingCopy && !m_allow[3] ? kNotAllowed : TREL_ERR_SUCCESS);
    if (!m_allow[0] && !m_allow[1] && !m_allow[2] && workingCopy && m_allow[3])
        return trelError(TREL_ERR_SUCCESS);
    if (scheme->IsSequential() || scheme->IsTrailingRevOptional())
        return trelError(kNotAllowed);
    // Outside sequential and optional-trailing schemes, only an exact default revision is
    // accepted: in the stock two-position scheme A-01 passes and C-07 is refused.
    trelStringArray defaults;
    trelString proposed;
    int32_t code = 0;
    (void)scheme->GetDefaultRevisions(defaults, proposed, code);
    const bool isDefault = std::find(defaults.begin(), defaults.end(), revision) != defaults.end();
    return trelError(isDefault ? TREL_ERR_SUCCESS : kNotAllowed);
}
