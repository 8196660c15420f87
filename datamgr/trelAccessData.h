#pragma once
// One row lookup in a project's access table ("access_read.trel" or
// "access_write.trel"): three columns, the user or group name, its kind
// ("U"/"G", not consulted here) and the access, "+" allow or "-" deny (an
// empty cell counts as "+"). The table's key index on column 0 must be
// built.
//
// Thread-safety: the table belongs to the calling thread.
#include "platform/trelString.h"

class trelFileData;

class trelAccessData {
public:
    enum Entry { kAbsent = 0, kAllow = 1, kDeny = 2 };

    // The entry of the name (without regard to case). Any access text but
    // "+", "-" or empty is logged and counts as absent.
    static Entry UserInDataFile(const trelFileData& table, trelStringView name);
};
