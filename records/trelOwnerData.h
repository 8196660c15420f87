#pragma once
// The owner table of a document, "owner.trel" in the document's folder: one
// column; no row (nobody owns the document) or one row with the owner's name.
#include "foundation/trelFileData.h"

class trelOwnerData : public trelFileData {
public:
    trelOwnerData() = default;
    ~trelOwnerData() override;

    // Removes every row; a non-empty user is then stored as the one row. A
    // table left without rows deletes its file when written.
    bool SetOwner(trelStringView user);
    // The first non-empty cell of column 0, each cell cut at an embedded NUL;
    // empty when there is none.
    trelString GetOwner() const;
};
