/*
 * Registers the class descriptor of trelRevisionInfo during static initialization, with a factory
 * that makes a default record. It also lists the record's fields twice, once for the message form
 * and once for the archive form.
 */
#include "records/trelRevisionInfo.h"

#include "records/trelRecordArchive.h"

namespace {

// The factory held in s_class; each call returns a new heap object to the caller.
trelMfcObject* CreateRevisionInfo()
{
    return new trelRevisionInfo;
}
const trelMfcClassRegistration s_registration(trelRevisionInfo::s_class);

} // namespace

const trelMfcClass trelRevisionInfo::s_class = {"trelRevisionInfo", 1, &CreateRevisionInfo, nullptr};

void trelRevisionInfo::DescribeFields(trelFieldVisitor& v)
{
    v.StringArray(u"PrimaryScheme", m_arrPrimary);
    v.StringArray(u"SecondaryScheme", m_arrSecondary);
    v.StringArray(u"TertiaryScheme", m_arrTertiary);
    v.String(u"PrimarySeparator", m_strPrimarySeparator);
    v.String(u"SecondarySeparator", m_strSecondarySeparator);
    v.String(u"WorkingCopy", m_strWorkingCopy);
    v.Int(u"PrimaryType", m_nPrimaryType);
    v.Int(u"SecondaryType", m_nSecondaryType);
    v.Int(u"TertiaryType", m_nTertiaryType);
    v.Int(u"TrailingRevOptional", m_nTrailingRevOptional);
    v.Int(u"UseSequentialRev", m_nUseSequentialRev);
}

void trelRevisionInfo::DescribeArchiveFields(trelFieldVisitor& v)
{
    // The field order matches DescribeFields; only the three arrays take kFieldArrayCount32.
    v.StringArray(u"PrimaryScheme", m_arrPrimary, kFieldArrayCount32);
    v.StringArray(u"SecondaryScheme", m_arrSecondary, kFieldArrayCount32);
    v.StringArray(u"TertiaryScheme", m_arrTertiary, kFieldArrayCount32);
    v.String(u"PrimarySeparator", m_strPrimarySeparator);
    v.String(u"SecondarySeparator", m_strSecondarySeparator);
    v.String(u"WorkingCopy", m_strWorkingCopy);
    // The types come before the trailing and sequential flags rather than in declaration order,
    // and this order is the order of the bytes.
    v.Int(u"PrimaryType", m_nPrimaryType);
    v.Int(u"SecondaryType", m_nSecondaryType);
    v.Int(u"TertiaryType", m_nTertiaryType);
    v.Int(u"TrailingRevOptional", m_nTrailingRevOptional);
    v.Int(u"UseSequentialRev", m_nUseSequentialRev);
}

void trelRevisionInfo::Serialize(trelMfcArchive& ar)
{
    // Storing and loading both go through trel_SerializeFields with this record.
    trel_SerializeFields(ar, *this);
}
