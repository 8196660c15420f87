#include "platform/trelCaseFold.h"

#include <unicode/uchar.h>

namespace {
// Lower case of every BMP code unit, built once from ICU's simple mappings.
// Surrogates map to themselves; a mapping that would leave the BMP is not
// taken, so the length of a text never changes.
struct FoldTable {
    char16_t map[0x10000];
    FoldTable()
    {
        for (uint32_t c = 0; c < 0x10000; ++c) {
            char16_t r = static_cast<char16_t>(c);
            if (c < 0xD800 || c > 0xDFFF) {
                UChar32 l = u_tolower(static_cast<UChar32>(c));
                if (l >= 0 && l < 0x10000 && (l < 0xD800 || l > 0xDFFF))
                    r = static_cast<char16_t>(l);
            }
            map[c] = r;
        }
    }
};
// Trivially destructible, so never torn down: names are still folded while
// the process ends (a folder's table of names follows the deletes that static
// clean-ups make), and a library that holds it leaves nothing behind when it
// is unloaded.
const FoldTable& Table()
{
    static const FoldTable table;
    return table;
}

inline bool IsHigh(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLow(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Folds a supplementary code point; keeps it when the result would not be a
// supplementary code point too.
inline void FoldPair(char16_t& hi, char16_t& lo)
{
    UChar32 cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    UChar32 l = u_tolower(cp);
    if (l >= 0x10000 && l <= 0x10FFFF && l != cp) {
        l -= 0x10000;
        hi = static_cast<char16_t>(0xD800 + (l >> 10));
        lo = static_cast<char16_t>(0xDC00 + (l & 0x3FF));
    }
}
} // namespace

char16_t trel_FoldChar(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return Table().map[c];
}

void trel_FoldCaseInPlace(trelString& text)
{
    const char16_t* map = Table().map;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            FoldPair(text[i], text[i + 1]);
            ++i;
        } else {
            text[i] = map[c];
        }
    }
}

trelString trel_FoldCase(trelStringView text)
{
    trelString out(text);
    trel_FoldCaseInPlace(out);
    return out;
}

int trel_CompareNoCase(trelStringView a, trelStringView b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const char16_t* map = Table().map;
    for (size_t i = 0; i < n; ++i) {
        char16_t ca = a[i], cb = b[i];
        // A pair folds as one code point: equal high halves do not make the
        // low halves comparable one by one.
        if (IsHigh(ca) && IsHigh(cb) && i + 1 < n && IsLow(a[i + 1]) && IsLow(b[i + 1])) {
            char16_t ha = ca, la = a[i + 1], hb = cb, lb = b[i + 1];
            FoldPair(ha, la);
            FoldPair(hb, lb);
            if (ha != hb)
                return ha < hb ? -1 : 1;
            if (la != lb)
                return la < lb ? -1 : 1;
            ++i;
            continue;
        }
        if (ca == cb)
            continue;
        char16_t fa = map[ca], fb = map[cb];
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool trel_EqualsNoCase(trelStringView a, trelStringView b)
{
    return a.size() == b.size() && trel_CompareNoCase(a, b) == 0;
}

size_t trelNoCaseHash::operator()(trelStringView s) const noexcept
{
    // FNV-1a over the folded code units.
    uint64_t h = 1469598103934665603ull;
    const char16_t* map = Table().map;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
            char16_t hi = c, lo = s[i + 1];
            FoldPair(hi, lo);
            h = (h ^ hi) * 1099511628211ull;
            h = (h ^ lo) * 1099511628211ull;
            ++i;
            continue;
        }
        h = (h ^ map[c]) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
}
