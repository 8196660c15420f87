/*
 * Undoes the cell escapes of the table text form, either into a new string or over the cell's own
 * units, and reads a leading integer from header text. AppendUnescaped and UnescapeInPlace run the
 * same left-to-right scan for '[', and Unescape builds on the first.
 */
#include "foundation/trelFileDataText.h"

#include "foundation/trelUnitScan.h"

#include <algorithm>
#include <climits>

bool trelFileDataText::MayHoldEscape(trelStringView cell)
{
    // An escape is four characters beginning with '['.
    if (cell.size() < 4)
        return false;
    const char16_t* p = cell.data();
    // Only a position with three units after it can open an escape: a cell of 5 units checks
    // indices 0 and 1.
    const char16_t* const end = p + cell.size() - 3;
    for (; p < end; ++p)
        if (*p == u'[')
            return true;
    return false;
}

void trelFileDataText::Unescape(trelString& cell)
{
    // A cell without '[' holds no escape and is kept as it is.
    if (cell.find(u'[') == trelString::npos)
        return;
    trelString plain;
    plain.reserve(cell.size());
    AppendUnescaped(cell, plain);
    cell.swap(plain);
}

void trelFileDataText::AppendUnescaped(trelStringView cell, trelString& out)
{
    // The escapes cannot overlap (each begins with the only '[' it holds), so
    // undoing them left to right gives what undoing each kind in turn gives.
    const char16_t* p = cell.data();
    const char16_t* const end = p + cell.size();
    for (;;) {
        // Find gives end when no '[' remains, so the rest of the cell is appended and the loop
        // ends.
        const char16_t* open = trelUnitScan::Find(p, end, u'[');
        out.append(p, static_cast<size_t>(open - p));
        if (open == end)
            return;
        // The length check keeps the reads of open[1] to open[3] inside the cell. Any other '['
        // stands as itself and the scan resumes at the next unit, so "[[\n]" gives '[' and then
        // LF.
        if (end - open >= 4 && open[1] == u'\\' && open[3] == u']' &&
            (open[2] == u't' || open[2] == u'n' || open[2] == u'#')) {
            out.push_back(open[2] == u't' ? u'\t' : open[2] == u'n' ? u'\n' : u'#');
            p = open + 4;
        } else {
            out.push_back(u'[');
            p = open + 1;
        }
    }
}

char16_t* trelFileDataText::UnescapeInPlace(char16_t* begin, char16_t* end)
{
    // As AppendUnescaped; an escape gives one unit for four, so what is
    // written never passes what is still to be read.
    char16_t* out = begin;
    const char16_t* p = begin;
    for (;;) {
        const char16_t* open = trelUnitScan::Find(p, end, u'[');
        // Until the first escape is undone, out equals p and nothing needs moving.
        if (out != p)
            std::copy(p, open, out);
        out += open - p;
        if (open == end)
            return out;
        if (end - open >= 4 && open[1] == u'\\' && open[3] == u']' &&
            (open[2] == u't' || open[2] == u'n' || open[2] == u'#')) {
            *out++ = open[2] == u't' ? u'\t' : open[2] == u'n' ? u'\n' : u'#';
            p = open + 4;
        } else {
            *out++ = u'[';
            p = open + 1;
        }
    }
}

int trelFileDataText::LeadingInt(trelStringView text)
{
    size_t i = 0;
    // White space here is the space and TAB through CR.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Without digits, with or without a sign, the value stays 0.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // The cap at INT_MAX + 1 keeps the int64 from overflowing. The digits of INT_MAX + 1 after
        // '-' still give INT_MIN exactly, and without a sign they clamp to INT_MAX below.
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
