/*
 * Registers the summary with the class library so it can be built through CreateSummary, and
 * describes its fields in two orders. Both describers start with the same 13 strings; the message
 * form then puts the status strings before the numbers, while the archive form puts the numbers
 * first, with access ahead of the times, and the status strings last. Clear resets by assigning a
 * default-built summary, so it follows the member initializers.
 */
#include "records/trelDocumentSummary.h"

#include "records/trelRecordArchive.h"

namespace {

trelMfcObject* CreateSummary()
{
    return new trelDocumentSummary();
}

} // namespace

// Schema 1, with CreateSummary as the factory that builds an empty summary.
const trelMfcClass trelDocumentSummary::s_class = {"trelDocumentSummary", 1, &CreateSummary, nullptr};

static trelMfcClassRegistration s_registration(trelDocumentSummary::s_class);

void trelDocumentSummary::Clear()
{
    *this = trelDocumentSummary();
}

// Shared by both forms, so a change here changes both orders at once.
void trelDocumentSummary::DescribeLeadingStrings(trelFieldVisitor& v)
{
    v.String(u"Number", m_strNumber);
    v.String(u"Description", m_strDescription);
    v.String(u"CurrentRevision", m_strCurrentRevision);
    v.String(u"Project", m_strProject);
    v.String(u"ProjectDescription", m_strProjectDescription);
    v.String(u"ModifiedDateTime", m_strModifiedDateTime);
    v.String(u"DocName", m_strDocName);
    v.String(u"Owner", m_strOwner);
    v.String(u"PrimaryRev", m_strPrimaryRev);
    v.String(u"SecondaryRev", m_strSecondaryRev);
    v.String(u"TertiaryRev", m_strTertiaryRev);
    v.String(u"WorkingRev", m_strWorkingRev);
    v.String(u"DefaultRev", m_strDefaultRev);
}

void trelDocumentSummary::DescribeFields(trelFieldVisitor& v)
{
    DescribeLeadingStrings(v);
    v.String(u"StatusPropertyName", m_strStatusPropertyName);
    v.String(u"StatusPropertyValue", m_strStatusPropertyValue);
    v.Int(u"SavedTime", m_nSavedTime);
    v.Int(u"CreatedTime", m_nCreatedTime);
    v.Int(u"Access", m_nAccess);
    v.Int(u"ItemType", m_nItemType);
    v.Int(u"IsLatestRevObsolete", m_nIsLatestRevObsolete);
}

// Access comes before the two times here, unlike in the message form.
void trelDocumentSummary::DescribeArchiveFields(trelFieldVisitor& v)
{
    DescribeLeadingStrings(v);
    v.Int(u"Access", m_nAccess);
    v.Int(u"SavedTime", m_nSavedTime);
    v.Int(u"CreatedTime", m_nCreatedTime);
    v.Int(u"ItemType", m_nItemType);
    v.Int(u"IsLatestRevObsolete", m_nIsLatestRevObsolete);
    v.String(u"StatusPropertyName", m_strStatusPropertyName);
    v.String(u"StatusPropertyValue", m_strStatusPropertyValue);
}

void trelDocumentSummary::Serialize(trelMfcArchive& ar)
{
    trel_SerializeFields(ar, *this);
}
