/*
 * Registers trelServerInfo's factory in the class registry during static initialization, and lists
 * the record's five texts for archiving in a fixed order.
 */
#include "records/trelServerInfo.h"

namespace {

trelMfcObject* CreateServerInfo()
{
    return new trelServerInfo;
}
// A namespace-scope object, so the registration runs before main and the class can be created by
// name when an archive is loaded.
const trelMfcClassRegistration s_registration(trelServerInfo::s_class);

} // namespace

const trelMfcClass trelServerInfo::s_class = {"trelServerInfo", 1, &CreateServerInfo, nullptr};

void trelServerInfo::DescribeArchiveFields(trelFieldVisitor& v)
{
    // Loading reads the fields in this order, so it must match the stored order.
    v.String(u"Build", m_strBuild);
    v.String(u"Text2", m_strText2);
    v.String(u"Text3", m_strText3);
    v.String(u"VaultRoot", m_strVaultRoot);
    v.String(u"ComputerName", m_strComputerName);
}
