#pragma once
// A text array with a search.
#include "platform/trelString.h"
#include "platform/trelVariant.h"

class trelCStringArray : public trelStringArray {
public:
    using trelStringArray::trelStringArray;
    trelCStringArray() = default;
    virtual ~trelCStringArray();

    // Index of the first element equal to the text, compared without regard
    // to case unless exact is set; -1 when none.
    int Find(trelStringView text, bool exact) const;
    // Sets the variant to an array of text variants, one an element in
    // order (an empty array for no elements); answers 0.
    int ToVariant(trelVariant& variant) const;
};
