/*
 * Orders texts for display. Each thread opens one ICU root collator at secondary strength on first
 * use. Both texts lose their hyphens and apostrophes before the collator compares them. A tie, or
 * a thread whose collator failed to open, falls back to trel_CompareNoCase on the unstripped
 * texts.
 */
#include "platform/trelCollate.h"

#include "platform/trelCaseFold.h"

#include <unicode/ucol.h>

#include <memory>

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

UCollator* ThreadCollator()
{
    // The collator is thread_local, so no two threads share one. When the open fails the pointer
    // stays null for that thread.
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, CollatorCloser> made(ucol_open("", &status));
        if (U_FAILURE(status))
            return std::unique_ptr<UCollator, CollatorCloser>();
        ucol_setStrength(made.get(), UCOL_SECONDARY);
        return made;
    }();
    return collator.get();
}

// The text without the characters a word sort ignores.
trelString WordSortText(trelStringView text)
{
    trelString out;
    out.reserve(text.size());
    for (char16_t c : text)
        if (c != u'-' && c != u'\'')
            out.push_back(c);
    return out;
}

} // namespace

int trel_CollateNoCase(trelStringView a, trelStringView b)
{
    if (UCollator* collator = ThreadCollator()) {
        const trelString wa = WordSortText(a);
        const trelString wb = WordSortText(b);
        const UCollationResult r =
            ucol_strcoll(collator, reinterpret_cast<const UChar*>(wa.data()), static_cast<int32_t>(wa.size()),
                         reinterpret_cast<const UChar*>(wb.data()), static_cast<int32_t>(wb.size()));
        if (r != UCOL_EQUAL)
            return r == UCOL_LESS ? -1 : 1;
    }
    // For "co-op" against "coop" the collator ties, and here '-' (0x2D) sorts before 'o', giving
    // -1.
    return trel_CompareNoCase(a, b);
}
