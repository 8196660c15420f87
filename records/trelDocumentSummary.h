#pragma once
// A flat summary of one document: number, description, revisions, status,
// times and access. It travels as a message-store record and as a
// class-library object (class "trelDocumentSummary", schema 1), which a
// handler writes straight into an archive on the connection, with no object
// tag. The two forms order the fields differently.
//
// Message form: "Number", "Description", "CurrentRevision", "Project",
// "ProjectDescription", "ModifiedDateTime", "DocName", "Owner",
// "PrimaryRev", "SecondaryRev", "TertiaryRev", "WorkingRev", "DefaultRev",
// "StatusPropertyName", "StatusPropertyValue" (strings), then "SavedTime",
// "CreatedTime", "Access", "ItemType", "IsLatestRevObsolete" (ints).
//
// Archive form: the 13 strings from number to default revision, then access,
// saved time, created time, item type and is-latest-revision-obsolete (4
// bytes each), then the status property name and value.
#include "platform/trelMfcArchive.h"
#include "records/trelRecord.h"

#include <cstdint>

class trelDocumentSummary : public trelMfcObject, public trelRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelDocumentSummary() = default;
    ~trelDocumentSummary() override = default;

    // Every string empty, every number 0.
    void Clear();

    void DescribeFields(trelFieldVisitor& v) override;
    void DescribeArchiveFields(trelFieldVisitor& v) override;
    // The archive form, both ways.
    void Serialize(trelMfcArchive& ar) override;

    trelString m_strNumber;
    trelString m_strDescription;
    trelString m_strCurrentRevision;
    trelString m_strProject;
    trelString m_strProjectDescription;
    trelString m_strModifiedDateTime;
    trelString m_strDocName;
    trelString m_strOwner;
    trelString m_strPrimaryRev;
    trelString m_strSecondaryRev;
    trelString m_strTertiaryRev;
    trelString m_strWorkingRev;
    trelString m_strDefaultRev;
    int32_t m_nSavedTime = 0;
    int32_t m_nCreatedTime = 0;
    trelString m_strStatusPropertyName;
    trelString m_strStatusPropertyValue;
    int32_t m_nAccess = 0;
    int32_t m_nItemType = 0;
    int32_t m_nIsLatestRevObsolete = 0;

private:
    // The 13 strings from number to default revision, in order.
    void DescribeLeadingStrings(trelFieldVisitor& v);
};
