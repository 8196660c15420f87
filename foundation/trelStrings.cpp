#include "foundation/trelStrings.h"

#include "platform/trelTextConvert.h"

#include <unicode/uchar.h>

namespace {

bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

void PutLe(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool GetLe(std::string_view bytes, size_t& pos, int n, uint64_t& v)
{
    if (bytes.size() - pos < static_cast<size_t>(n)) return false;
    v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
    pos += static_cast<size_t>(n);
    return true;
}

// The length that follows a marker or starts an 8-bit text.
bool GetLength(std::string_view bytes, size_t& pos, uint64_t& length)
{
    if (!GetLe(bytes, pos, 1, length)) return false;
    if (length < 0xFF) return true;
    if (!GetLe(bytes, pos, 2, length)) return false;
    if (length < 0xFFFF) return true;
    return GetLe(bytes, pos, 4, length);
}

bool GetString(std::string_view bytes, size_t& pos, trelString& text)
{
    uint64_t length = 0;
    bool wide = false;
    if (bytes.size() - pos >= 3 && static_cast<unsigned char>(bytes[pos]) == 0xFF &&
        static_cast<unsigned char>(bytes[pos + 1]) == 0xFE && static_cast<unsigned char>(bytes[pos + 2]) == 0xFF) {
        pos += 3;
        wide = true;
    }
    if (!GetLength(bytes, pos, length)) return false;
    uint64_t size = wide ? length * 2 : length;
    if (size > bytes.size() - pos) return false;
    std::string_view body = bytes.substr(pos, static_cast<size_t>(size));
    text = wide ? trel_FromUtf16LeBytes(body) : trel_AnsiToUtf16(body);
    pos += static_cast<size_t>(size);
    return true;
}

} // namespace

bool trel_StringsEqual(trelStringView a, trelStringView b, bool caseSensitive)
{
    return caseSensitive ? a == b : trel_EqualsNoCase(a, b);
}

void trel_Trim(trelString& text)
{
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsSpace(text[begin])) ++begin;
    text = text.substr(begin, end - begin);
}

trelString trel_IntToString(int value) { return trel_Format(u"%d", value); }

trelString trel_ToLower(trelStringView text) { return trel_FoldCase(text); }

trelString trel_CapitalizeFirst(trelStringView text)
{
    trelString out(text);
    if (!out.empty() && (out[0] < 0xD800 || out[0] > 0xDFFF)) {
        UChar32 u = u_toupper(out[0]);
        if (u >= 0 && u < 0x10000 && (u < 0xD800 || u > 0xDFFF)) out[0] = static_cast<char16_t>(u);
    }
    return out;
}

trelString trel_JoinStrings(const trelStringArray& strings, trelStringView separator)
{
    trelString out;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i) out += separator;
        out += strings[i];
    }
    return out;
}

int trel_SplitString(trelStringView text, trelStringView separator, trelStringArray& pieces)
{
    pieces.clear();
    if (text.empty()) return 0;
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
    case 4: return 0;
    case 2: return othersLast ? 1 : 2;
    case 3: return othersLast ? 2 : 3;
    default: return othersLast ? 3 : 1;
    }
}

int trel_GetHashTableSize(int expected)
{
    if (expected < 1) expected = 10;
    return static_cast<int>(static_cast<int64_t>(expected) * 13 / 10);
}

void trel_SerializeStringArray(const trelStringArray& strings, std::string& out)
{
    PutLe(out, static_cast<uint32_t>(strings.size()), 4);
    for (const auto& s : strings) {
        out += "\xFF\xFE\xFF";
        uint64_t n = s.size();
        if (n < 0xFF) {
            PutLe(out, n, 1);
        } else if (n < 0xFFFE) {
            PutLe(out, 0xFF, 1);
            PutLe(out, n, 2);
        } else {
            PutLe(out, 0xFFFFFF, 3);
            PutLe(out, n, 4);
        }
        out += trel_ToUtf16LeBytes(s);
    }
}

bool trel_SerializeStringArray(trelStringArray& strings, std::string_view bytes, size_t& pos)
{
    if (pos > bytes.size()) return false;
    size_t at = pos;
    uint64_t count = 0;
    if (!GetLe(bytes, at, 4, count)) return false;
    // Every string takes at least one byte: a count beyond that is malformed.
    if (count > bytes.size() - at) return false;
    trelStringArray read;
    read.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        trelString s;
        if (!GetString(bytes, at, s)) return false;
        read.push_back(std::move(s));
    }
    for (auto& s : read) strings.push_back(std::move(s));
    pos = at;
    return true;
}
