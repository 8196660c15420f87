#pragma once
// A text array with a search.
#include "platform/trelString.h"

class trelCStringArray : public trelStringArray {
public:
    using trelStringArray::trelStringArray;
    trelCStringArray() = default;
    virtual ~trelCStringArray();

    // Index of the first element equal to the text, compared without regard
    // to case unless exact is set; -1 when none.
    int Find(trelStringView text, bool exact) const;
};
