#pragma once
// The property names the system reserves for itself, with their reserved
// value: Description and Number 2; Revision, Author, Project and Status 1.
// Every other name has the value 0. Compared without regard to case.
#include "foundation/trelStringSet.h"

class trelCustPropReserved : public trelStringSet {
public:
    trelCustPropReserved();

    // The one process-wide instance.
    static const trelCustPropReserved& Instance();
    // The reserved value of a name (0 for a name that is not reserved).
    static int ValueOf(trelStringView name) { return Instance().GetValue(name); }
};
