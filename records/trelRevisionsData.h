#pragma once
// The revision table of a document, "revisions.trel" in the document's
// folder: one row per revision in check-in order (the last row is the
// latest). Columns: 0 revision label; 1 archive data (empty while the
// revision's file is in the vault); 2 modification time and 3 creation time
// of the revision's file, decimal seconds, -1 when the file did not exist.
// Older files have only column 0, or columns 0 and 1 (UpgradeLayout).
#include "foundation/trelFileData.h"

class trelRevisionsData : public trelFileData {
public:
    trelRevisionsData() = default;
    ~trelRevisionsData() override;

    // Column 0 of the cursor row, then the cursor moves on; empty at the end.
    trelString GetNextRev();
    // Column 1 of the revision's row; empty when it is not listed.
    trelString GetArchiveData(trelStringView revision) const;
    bool IsArchived(trelStringView revision) const;
    // False when the revision is not listed.
    bool SetArchiveData(trelStringView revision, trelStringView data);
    // Appends the label with three empty cells; false when it is listed
    // already (in any case) or the table does not have four columns.
    bool AddRev(trelStringView revision);
    bool RemoveRev(trelStringView revision);
    // Column 0 of the last row; empty for an empty table.
    trelString GetLatestRev() const;
    // Column 2 or 3 of the revision's row; false when it is not listed.
    using trelFileData::GetModifiedTime;
    bool GetModifiedTime(trelStringView revision, int& time) const;
    bool GetCreatedTime(trelStringView revision, int& time) const;
    bool SetRevTimes(trelStringView revision, int modified, int created);
    // Brings a table of one or two columns to four, taking the times from the
    // revision files of the document in the project, and writes it.
    bool UpgradeLayout(trelStringView project, trelStringView document);

    static constexpr int kColumns = 4;

private:
    int FindRev(trelStringView revision) const;
};
