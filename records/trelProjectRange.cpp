/*
 * Registers trelProjectRange as an archive class and visits its two texts, then its four values.
 */
#include "records/trelProjectRange.h"

namespace {

trelMfcObject* CreateProjectRange()
{
    return new trelProjectRange;
}
const trelMfcClassRegistration s_registration(trelProjectRange::s_class);

} // namespace

const trelMfcClass trelProjectRange::s_class = {"trelProjectRange", 1, &CreateProjectRange, nullptr};

void trelProjectRange::DescribeArchiveFields(trelFieldVisitor& v)
{
    v.String(u"Text1", m_strText1);
    v.String(u"Text2", m_strText2);
    // D comes before A, B and C in the archive, unlike the member order.
    v.Int(u"D", m_nD);
    v.Int(u"A", m_nA);
    v.Int(u"B", m_nB);
    v.Int(u"C", m_nC);
}
