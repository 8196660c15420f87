#pragma once
// The configurations of a document revision, "zqconfig.trel" in the
// revision's folder: three columns (0 configuration name, 1 alternate name,
// 2 description).
#include "foundation/trelFileData.h"

class trelConfigData : public trelFileData {
public:
    trelConfigData() = default;
    ~trelConfigData() override;

    // Column 0 into the array; the row count.
    int GetConfigNames(trelStringArray& names) const;
    // The cursor row, then the cursor moves on; false at the end.
    bool GetNextConfig(trelString& name, trelString& alternateName, trelString& description);
    void ResetCursor() { ResetRowCursor(); }
    bool AddConfig(trelStringView name, trelStringView alternateName, trelStringView description);
    // Cell (0, 0); empty for a table without rows or columns.
    trelString GetFirstConfig() const;

    static constexpr int kColumns = 3;
};
