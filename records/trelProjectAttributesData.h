#pragma once
// The attributes of a project, "attributes.trel" in the project's table
// folder: one column. The header's index-column field is the layout number:
//   2 (current): 0 description; 1 parent project (empty for a top-level
//     project); 2 the access-restriction flag (0: the project is not
//     restricted; the upgrade writes 1); 3 a text (empty from the upgrade);
//   1: 0 description; 1 parent project;
//   none: free rows, the first non-empty cell the description and the second
//     non-empty cell the parent.
// A new table has layout 1.
#include "foundation/trelFileData.h"

class trelProjectAttributesData : public trelFileData {
public:
    trelProjectAttributesData();
    ~trelProjectAttributesData() override;

    // Rows 0, 1 and 3; empty unless the table holds exactly four rows.
    trelString GetDescription() const;
    trelString GetParent() const;
    trelString GetExtraText() const;
    // Store rows 0, 1 and 3; a table without exactly four rows is reset to
    // four empty rows first.
    bool SetDescription(trelStringView description);
    bool SetParent(trelStringView parent);
    bool SetExtraText(trelStringView text);
    // Removes every row and appends four empty one-cell rows.
    bool ResetRows();
    bool IsValid() const { return GetRowCount() == kRows; }
    // From layout 1 to layout 2: appends the rows 1 and (empty), sets the
    // layout and writes the table.
    bool UpgradeToCurrent();
    // Brings any layout to the current one, keeping the description and the
    // parent project; a table already in the current layout is left alone.
    bool Validate();

    static constexpr int kRows = 4;
    static constexpr int kCurrentLayout = 2;
    static constexpr int kFirstLayout = 1;
    static constexpr int kNoLayout = -1;

private:
    int AppendRow();
    trelString GetRowText(int row) const;
    bool SetRowText(int row, trelStringView text);
    void SetDescriptionAndParent(const trelString& description, const trelString& parent);
};
