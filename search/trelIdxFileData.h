#pragma once
// The content of one index file: the fifteen fixed values and the custom
// properties (names and values, value i belongs to name i), each value with
// its two-character prefix ("S_", the configuration list "D_").
//
// Thread-safety: one thread at a time.
#include "platform/trelString.h"

#include <vector>

class trelIdxFileData {
public:
    trelIdxFileData() = default;
    virtual ~trelIdxFileData();

    trelString DocName;
    trelString Rev;
    trelString IsLRev;
    trelString ModifD;
    trelString CreateD;
    trelString Config;
    trelString Descr;
    trelString Number;
    trelString Owner;
    trelString Author;
    trelString Project;
    trelString Status;
    trelString Configs;
    trelString IsLib;
    trelString Indexed;
    std::vector<trelString> CustomNames;
    std::vector<trelString> CustomValues;
};
