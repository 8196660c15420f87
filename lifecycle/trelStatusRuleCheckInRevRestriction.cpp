#include "lifecycle/trelStatusRuleCheckInRevRestriction.h"

#include "foundation/trelFileDataText.h"
#include "foundation/trelStrings.h"


trelString trelStatusRuleCheckInRevRestriction::ToString() const
{
    return trel_Format(u"0%d%d%d%d", m_allow[0] ? 1 : 0, m_allow[1] ? 1 : 0, m_allow[2] ? 1 : 0, m_allow[3] ? 1 : 0);
}

trelError trelStatusRuleCheckInRevRestriction::FromString(trelStringView text)
{
    if (text.size() < 5 || text[0] != u'0')
        return trelError(TREL_ERR_STATUS_RULE_PARSE);
    // Each flag is one character; the last one takes what trails it.
    for (int i = 3; i >= 0; --i)
        m_allow[i] = trelFileDataText::LeadingInt(i == 3 ? text.substr(4) : text.substr(i + 1, 1)) != 0;
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelStatusRuleCheckInRevRestriction::ExecuteCheckInCheck(const trelStatusChangeInstance&) const
{
    // The revision scheme's comparison joins here.
    return trelError(TREL_ERR_SUCCESS);
}
