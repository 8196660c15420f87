/*
 * Small string helpers: trimming on the Unicode white-space set, case-insensitive comparison and
 * capitals through the case fold and ICU, joining and splitting, a document-type rank, a hash
 * size, and the archive form of a string array.
 */
#include "foundation/trelStrings.h"

#include <unicode/uchar.h>

namespace {

bool IsSpace(char16_t c)
{
    // Exactly the Unicode White_Space characters: tab through carriage return, space, the no-break
    // and typographic spaces, and the line and paragraph separators.
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool trel_StringsEqual(trelStringView a, trelStringView b, bool caseSensitive)
{
    return caseSensitive ? a == b : trel_EqualsNoCase(a, b);
}

void trel_Trim(trelString& text)
{
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1]))
        --end;
    size_t begin = 0;
    // The begin < end bound makes an all-space text come out empty.
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    text = text.substr(begin, end - begin);
}

trelString trel_IntToString(int value)
{
    return trel_Format(u"%d", value);
}

trelString trel_ToLower(trelStringView text)
{
    return trel_FoldCase(text);
}

trelString trel_CapitalizeFirst(trelStringView text)
{
    trelString out(text);
    // A surrogate first unit is left alone, and an upper case that does not fit one non-surrogate
    // unit is dropped, so the length never changes.
    if (!out.empty() && (out[0] < 0xD800 || out[0] > 0xDFFF)) {
        UChar32 u = u_toupper(out[0]);
        if (u >= 0 && u < 0x10000 && (u < 0xD800 || u > 0xDFFF))
            out[0] = static_cast<char16_t>(u);
    }
    return out;
}

trelString trel_JoinStrings(const trelStringArray& strings, trelStringView separator)
{
    trelString out;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i)
            out += separator;
        out += strings[i];
    }
    return out;
}

int trel_SplitString(trelStringView text, trelStringView separator, trelStringArray& pieces)
{
    pieces.clear();
    if (text.empty())
        return 0;
    // With an empty separator, find would match at start forever, so the whole text becomes one
    // piece instead.
    if (separator.empty()) {
        pieces.emplace_back(text);
        return 1;
    }
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == trelStringView::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    return static_cast<int>(pieces.size());
}

int trel_GetDocTypeSortRank(int docType, bool othersLast)
{
    switch (docType) {
    case 4:
        return 0;
    case 2:
        return othersLast ? 1 : 2;
    case 3:
        return othersLast ? 2 : 3;
    default:
        return othersLast ? 3 : 1;
    }
}

int trel_GetHashTableSize(int expected)
{
    if (expected < 1)
        expected = 10;
    // The product is formed in 64 bits: 7 gives 91 / 10 = 9, and 0 becomes 10, giving 13.
    return static_cast<int>(static_cast<int64_t>(expected) * 13 / 10);
}

void trel_SerializeStringArray(trelStringArray& strings, trelMfcArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteUInt32(static_cast<uint32_t>(strings.size()));
        for (const auto& s : strings)
            archive.WriteString(s);
        return;
    }
    uint32_t count = archive.ReadUInt32();
    // Loading reads into a separate array, so a throw midway leaves strings as it was; only after
    // the whole read are the strings appended.
    trelStringArray read;
    read.reserve(archive.ReservationFor(count, 1, sizeof(trelString)));
    for (uint32_t i = 0; i < count; ++i)
        read.push_back(archive.ReadString());
    for (auto& s : read)
        strings.push_back(std::move(s));
}
