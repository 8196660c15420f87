#pragma once
// A project's read or write access list, "access_read.trel" or
// "access_write.trel" in the project's table folder: column 0 a user or
// group name, column 1 its type ("U" or "G"), column 2 "+" allow or "-" deny
// (trelAccessData reads the rights).
//
// The operations work on any table holding such rows (the lists are fetched
// as plain trelFileData), and so are static. Names are compared without
// regard to case.
//
// Thread-safety: the table belongs to the calling thread.
#include "foundation/trelFileData.h"

class trelProjectAccessData : public trelFileData {
public:
    trelProjectAccessData() = default;
    ~trelProjectAccessData() override;

    // The old name's row takes the new name; false when the new name is
    // listed already (in any case) or the old one is not.
    [[nodiscard]] static bool RenameEntry(trelFileData& table, trelStringView oldName, trelStringView newName);
    // Removes every row of the name, so that no copy of it keeps its
    // rights; false when none was there (or a removal failed).
    [[nodiscard]] static bool RemoveEntry(trelFileData& table, trelStringView name);
};
