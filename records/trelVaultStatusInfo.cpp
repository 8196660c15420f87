/*
 * Describes the status fields. The error's code and message pass through locals and are stored
 * back, so reading fills the error.
 */
#include "records/trelVaultStatusInfo.h"

void trelVaultStatusInfo::DescribeFields(trelFieldVisitor& v)
{
    v.Int(u"Request", m_nRequest);
    v.String(u"Value", m_strValue);
    v.Int(u"Pos", m_nPos);
    v.Int(u"MaxPos", m_nMaxPos);
    int32_t code = m_error.GetCode();
    trelString message = m_error.GetMessage();
    v.Int(u"Err", code);
    v.String(u"Message", message);
    m_error.SetCode(code);
    m_error.SetMessage(std::move(message));
}
