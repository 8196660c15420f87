/*
 * Lists a response's error record and then its own fields, and reads them from a store.
 */
#include "records/trelResponseInfo.h"

#include "foundation/trelErrorCodes.h"

void trelResponseInfo::DescribeFields(trelFieldVisitor& v)
{
    // These are copied to locals and set back afterwards, so a reading visitor fills the error
    // record and a writing one leaves it unchanged.
    int32_t code = m_error.GetCode();
    trelString message = m_error.GetMessage();
    v.Int(u"Err", code);
    v.String(u"Message", message);
    m_error.SetCode(code);
    m_error.SetMessage(std::move(message));
    DescribeResponseFields(v);
}

bool trelResponseInfo::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    try {
        m_error.SetCode(store.ReadInt(u"Err"));
        m_error.SetMessage(store.ReadString(u"Message"));
    } catch (const XMLStoreException&) {
        // A missing or bad error record is marked as a transfer error, but the response's own
        // fields are still read.
        m_error.SetCode(TREL_ERR_TRANSFER);
    }
    trelStoreReader reader(store);
    DescribeResponseFields(reader);
    return reader.IsWhole();
}
