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

class trelResponseGenerateFindReportEntry : public trelRecord {
public:
    trelResponseGenerateFindReportEntry() = default;
    trelResponseGenerateFindReportEntry(const trelResponseGenerateFindReportEntry&) = delete;
    trelResponseGenerateFindReportEntry& operator=(const trelResponseGenerateFindReportEntry&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // Copies every field of the other row (the properties as copies of its
    // entries) but ParentPath, which is left empty.
    void CopyFrom(trelResponseGenerateFindReportEntry& other);

    trelPropertyInfo& GetProperties() { return m_properties; }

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
    trelPropertyInfo m_properties;
};
