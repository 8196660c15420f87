#pragma once
// The one case fold of the server: simple lower case per code point (ICU
// data), length kept. Every case-insensitive key, set and comparison uses it.
#include "platform/trelString.h"

char16_t trel_FoldChar(char16_t c);
trelString trel_FoldCase(trelStringView text);
void trel_FoldCaseInPlace(trelString& text);

// Ordinal comparison over folded text: <0, 0, >0.
int trel_CompareNoCase(trelStringView a, trelStringView b);
bool trel_EqualsNoCase(trelStringView a, trelStringView b);

// Hash and equality for unordered containers keyed without regard to case.
// Both are transparent: a map keyed by trelString looks up a view without
// making a string.
struct trelNoCaseHash {
    using is_transparent = void;
    size_t operator()(trelStringView s) const noexcept;
};
struct trelNoCaseEqual {
    using is_transparent = void;
    bool operator()(trelStringView a, trelStringView b) const noexcept { return trel_EqualsNoCase(a, b); }
};
struct trelNoCaseLess {
    bool operator()(trelStringView a, trelStringView b) const noexcept { return trel_CompareNoCase(a, b) < 0; }
};
