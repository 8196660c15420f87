/*
 * Adds a search and a variant conversion to an inherited text array: Find scans from the front for
 * the first match, and ToVariant wraps each element in its own text variant.
 */
#include "records/trelCStringArray.h"

#include "platform/trelCaseFold.h"

trelCStringArray::~trelCStringArray() = default;

int trelCStringArray::Find(trelStringView text, bool exact) const
{
    for (size_t i = 0; i < size(); ++i) {
        const trelString& element = (*this)[i];
        if (exact ? element == text : trel_EqualsNoCase(element, text))
            return static_cast<int>(i);
    }
    // Also the answer for an empty array, whatever the text.
    return -1;
}

int trelCStringArray::ToVariant(trelVariant& variant) const
{
    std::vector<trelVariant> elements;
    elements.reserve(size());
    for (const trelString& element : *this)
        elements.emplace_back(element);
    variant = trelVariant(std::move(elements));
    return 0;
}
