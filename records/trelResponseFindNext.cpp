/*
 * Lists the find-next answer's own fields, after the error record, in message order.
 */
#include "records/trelResponseFindNext.h"

void trelResponseFindNext::DescribeResponseFields(trelFieldVisitor& v)
{
    v.String(u"result", m_strResult);
    v.Int(u"position", m_nPosition);
    v.StringArray(u"children", m_arrChildren);
    v.StringArray(u"positions", m_arrPositions);
}
