/*
 * Write and Read pass to the base record and catch only XMLStoreException, so any other exception
 * still leaves the call.
 */
#include "records/trelRequestDocumentInfo.h"

#include "foundation/XMLStoreException.h"

void trelRequestDocumentInfo::DescribeFields(trelFieldVisitor& v)
{
    // Doc is the first field, with no DescribeRequestCode call before it.
    v.String(u"Doc", m_strDoc);
    v.Bool(u"LatestOnly", m_bLatestOnly);
}

bool trelRequestDocumentInfo::Write(XMLStore& store)
{
    try {
        return trelRequestInfo::Write(store);
    } catch (const XMLStoreException&) {
        return false;
    }
}

bool trelRequestDocumentInfo::Read(XMLStore& store)
{
    try {
        return trelRequestInfo::Read(store);
    } catch (const XMLStoreException&) {
        return false;
    }
}
