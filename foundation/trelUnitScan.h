#pragma once
// Searches over UTF-16 text for one of two code units, eight units at a time
// where the processor has SSE2 (every x86-64 does), one at a time elsewhere.
// The table readers find their separators with it.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class trelUnitScan {
public:
    // The first unit in [p, end) equal to a or b; end when there is none.
    static const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b)
    {
#if defined(__SSE2__)
        if (end - p >= 8) {
            const __m128i va = _mm_set1_epi16(static_cast<short>(a));
            const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
            for (; end - p >= 8; p += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)));
                if (mask != 0)
                    return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
            }
        }
#endif
        for (; p < end; ++p)
            if (*p == a || *p == b)
                return p;
        return end;
    }

    // The first unit in [p, end) equal to a, b or c; end when there is none.
    static const char16_t* FindAnyOf(const char16_t* p, const char16_t* end, char16_t a, char16_t b, char16_t c)
    {
#if defined(__SSE2__)
        if (end - p >= 8) {
            const __m128i va = _mm_set1_epi16(static_cast<short>(a));
            const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
            const __m128i vc = _mm_set1_epi16(static_cast<short>(c));
            for (; end - p >= 8; p += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i hit =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)), _mm_cmpeq_epi16(v, vc));
                const int mask = _mm_movemask_epi8(hit);
                if (mask != 0)
                    return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
            }
        }
#endif
        for (; p < end; ++p)
            if (*p == a || *p == b || *p == c)
                return p;
        return end;
    }

    // The first unit in [p, end) equal to c; end when there is none.
    static const char16_t* Find(const char16_t* p, const char16_t* end, char16_t c)
    {
        return FindEither(p, end, c, c);
    }
};
