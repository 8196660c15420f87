/*
 * Passes the derived class's code to the visitor through a local copy, so a read overwrites only
 * the local and GetRequestType is unchanged.
 */
#include "records/trelRequestInfo.h"

void trelRequestInfo::DescribeRequestCode(trelFieldVisitor& v)
{
    int32_t code = GetRequestType();
    v.Int(u"Request", code);
}
