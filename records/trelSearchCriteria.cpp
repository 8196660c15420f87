/*
 * Hands the criterion's four fields to the visitor, in message order.
 */
#include "records/trelSearchCriteria.h"

void trelSearchCriteria::DescribeFields(trelFieldVisitor& v)
{
    v.Bool(u"and_or", m_bAndOr);
    v.String(u"property", m_strProperty);
    v.Int(u"condition", m_nCondition);
    v.String(u"value", m_strValue);
}
