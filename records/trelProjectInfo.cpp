/*
 * Registers trelProjectInfo as an archive class and visits its fields in archive order.
 */
#include "records/trelProjectInfo.h"

namespace {

trelMfcObject* CreateProjectInfo()
{
    return new trelProjectInfo;
}
const trelMfcClassRegistration s_registration(trelProjectInfo::s_class);

} // namespace

const trelMfcClass trelProjectInfo::s_class = {"trelProjectInfo", 1, &CreateProjectInfo, nullptr};

void trelProjectInfo::DescribeArchiveFields(trelFieldVisitor& v)
{
    // The order of these calls is the byte order in the archive, so reordering them changes the
    // stored format.
    v.Int(u"Access", m_nAccess);
    v.String(u"Description", m_strDescription);
    v.String(u"ParentProject", m_strParentProject);
    v.String(u"Text1", m_strText1);
    v.String(u"Text2", m_strText2);
    v.Int(u"AttributeFlag", m_nAttributeFlag);
    v.String(u"AttributeText", m_strAttributeText);
    v.Int(u"Number", m_nNumber);
}
