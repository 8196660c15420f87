/*
 * Registers trelVaultStartupInfo under its class name, with a factory that makes a default
 * instance, and lists its three archive fields.
 */
#include "records/trelVaultStartupInfo.h"

namespace {

trelMfcObject* CreateVaultStartupInfo()
{
    return new trelVaultStartupInfo;
}
const trelMfcClassRegistration s_registration(trelVaultStartupInfo::s_class);

} // namespace

const trelMfcClass trelVaultStartupInfo::s_class = {"trelVaultStartupInfo", 1, &CreateVaultStartupInfo, nullptr};

void trelVaultStartupInfo::DescribeArchiveFields(trelFieldVisitor& v)
{
    // Fields are read and written in this order.
    v.Int(u"ValidateVault", m_nValidateVault);
    v.Int(u"ValidateNextStartup", m_nValidateNextStartup);
    v.Int(u"ValidateEveryStartup", m_nValidateEveryStartup);
}
