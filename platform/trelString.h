#pragma once
// The text type of the whole server: UTF-16, as every stored and wire form is.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using trelString = std::u16string;
using trelStringView = std::u16string_view;
using trelStringArray = std::vector<trelString>;

// Length of a NUL-terminated UTF-16 text (nullptr counts as empty).
inline size_t trel_StrLen(const char16_t* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// Makes a UTF-16 text from plain ASCII (for literals of the byte formats).
trelString trel_FromAscii(std::string_view ascii);
