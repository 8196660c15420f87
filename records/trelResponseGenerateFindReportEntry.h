#pragma once
// One row of a find or advanced-find report: "Name", "Number",
// "Description", "Revision", "Status", "Owner", "Configs" (configuration
// names, each followed by ';'), "Project", "ParentPath" (names down to the
// item's parent, each followed by '/') as strings; "FileType" (1 for a
// project, else the document type), "IsLibraryDoc", "Rank" as ints; then the
// property list in its own form ("Count" and the entries), with no presence
// flag.
//
// Thread-safety: one thread at a time.
#include "records/trelPropertyInfo.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <memory>

class trelResponseGenerateFindReportEntry : public trelRecord {
public:
    trelResponseGenerateFindReportEntry() = default;
    trelResponseGenerateFindReportEntry(const trelResponseGenerateFindReportEntry&) = delete;
    trelResponseGenerateFindReportEntry& operator=(const trelResponseGenerateFindReportEntry&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // Makes the row what a new row is (every field of the row's list as a
    // new row has it, no property list) but keeps its texts' storage for
    // the next values, so that a report can reuse the rows of the last one
    // (see trelFindReportResponse).
    void Reset();

    // Copies every field of the row's list from the other row but
    // ParentPath, which is left empty. The property list is shared with the
    // other row until either row asks for its own (GetProperties), which
    // copies it then: a report repeating a document on many paths keeps one
    // list for all of them.
    void CopyFrom(trelResponseGenerateFindReportEntry& other);

    // The row's own property list (made, or copied out of a shared one, on
    // first use).
    trelPropertyInfo& GetProperties();
    // Shows that list, shared with whoever else holds it: the row never
    // changes it (GetProperties copies it first). Null shows an empty list.
    void ShareProperties(std::shared_ptr<trelPropertyInfo> properties);

    trelString m_strName;
    trelString m_strNumber;
    trelString m_strDescription;
    trelString m_strRevision;
    trelString m_strStatus;
    trelString m_strOwner;
    trelString m_strConfigs;
    trelString m_strProject;
    trelString m_strParentPath;
    int32_t m_nFileType = 0;
    int32_t m_nIsLibraryDoc = 0;
    int32_t m_nRank = 0;

private:
    struct RowFields;
    // The row's fields but the property list, in message order: Reset and
    // CopyFrom go through this list, so that a field added to it is reset
    // and copied with the others.
    void DescribeRowFields(trelFieldVisitor& v);

    // Null until first needed; shared after CopyFrom. Writing, comparing and
    // dumping only read it; reading and filling go through fresh rows.
    std::shared_ptr<trelPropertyInfo> m_properties;
};
