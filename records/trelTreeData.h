#pragma once
// A project's tree table, "tree.trel": this view reads column 0 as a number
// (the depth) and column 1 as a document name.
#include "foundation/trelFileData.h"

class trelTreeData : public trelFileData {
public:
    trelTreeData() = default;
    ~trelTreeData() override;

    // Column 1 of the cursor row, then the cursor moves on; empty at the end.
    trelString GetNextName();
    // Column 1 and column 0 (as an integer) of the cursor row, then the
    // cursor moves on; false at the end.
    bool GetNextEntry(trelString& name, int& number);
};
