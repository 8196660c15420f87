#pragma once
// The cell escapes and number reading of the table text form.
//
// Inside a cell TAB is written "[\t]", '#' "[\#]" and LF "[\n]"; every other
// character, CR and '[' included, stands as it is. Reading undoes "[\t]",
// then "[\n]", then "[\#]", each in one pass, and only for a cell that holds
// a '['.
#include "platform/trelString.h"

#include <cstdint>

class trelFileDataText {
public:
    // Appends the escaped cell to out.
    static void AppendEscaped(trelStringView cell, trelString& out);
    // True when the cell may hold an escape.
    static bool MayHoldEscape(trelStringView cell);
    static void Unescape(trelString& cell);
    // Appends the cell with its escapes undone, as Unescape does, in one pass.
    static void AppendUnescaped(trelStringView cell, trelString& out);
    // The same in place over [begin, end): the new end of the cell.
    static char16_t* UnescapeInPlace(char16_t* begin, char16_t* end);
    // The leading decimal integer of the text: leading white space, an
    // optional sign, digits; 0 without digits; clamped to the int range.
    static int LeadingInt(trelStringView text);
};
