#pragma once
// The cell escapes and number reading of the table text form.
//
// Inside a cell TAB is written "[\t]", '#' "[\#]" and LF "[\n]"; every other
// character, CR and '[' included, stands as it is. Reading undoes "[\t]",
// then "[\n]", then "[\#]", each in one pass, and only for a cell that holds
// a '['.
#include "platform/trelString.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class trelFileDataText {
public:
    // Writes the escaped cell at out, which has room for four units per
    // unit of the cell; the end of what was written.
    static char16_t* WriteEscaped(trelStringView cell, char16_t* out)
    {
        const char16_t* p = cell.data();
        const char16_t* const end = p + cell.size();
#if defined(__SSE2__)
        // Eight units at a time: they are stored as they are, and where one
        // of them needs an escape, the text goes on from there.
        const __m128i tab = _mm_set1_epi16('\t'), lf = _mm_set1_epi16('\n'), hash = _mm_set1_epi16('#');
        while (end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            const __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, tab), _mm_cmpeq_epi16(v, lf)), _mm_cmpeq_epi16(v, hash));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (mask == 0) {
                p += 8;
                out += 8;
                continue;
            }
            const unsigned k = static_cast<unsigned>(__builtin_ctz(mask)) >> 1;
            out = PutEscape(p[k], out + k);
            p += k + 1;
        }
#endif
        for (; p < end; ++p) {
            const char16_t c = *p;
            if (c == u'\t' || c == u'\n' || c == u'#')
                out = PutEscape(c, out);
            else
                *out++ = c;
        }
        return out;
    }
    // The same for a cell of n units at p after which more units may be
    // read, up to readable (but are not written): eight units are looked at
    // and stored at a time, also past the cell's end, so out needs room for
    // eight units more than WriteEscaped needs.
    static char16_t* WriteEscapedReadingOn(const char16_t* p, size_t n, const char16_t* readable, char16_t* out)
    {
#if defined(__SSE2__)
        const char16_t* const end = p + n;
        const __m128i tab = _mm_set1_epi16('\t'), lf = _mm_set1_epi16('\n'), hash = _mm_set1_epi16('#');
        while (p < end) {
            if (readable - p < 8)
                return WriteEscaped(trelStringView(p, static_cast<size_t>(end - p)), out);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            const size_t k = std::min<size_t>(8, static_cast<size_t>(end - p));
            const __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, tab), _mm_cmpeq_epi16(v, lf)), _mm_cmpeq_epi16(v, hash));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) & ((1u << (2 * k)) - 1);
            if (mask == 0) {
                p += k;
                out += k;
                continue;
            }
            const unsigned j = static_cast<unsigned>(__builtin_ctz(mask)) >> 1;
            out = PutEscape(p[j], out + j);
            p += j + 1;
        }
        return out;
#else
        (void)readable;
        return WriteEscaped(trelStringView(p, n), out);
#endif
    }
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

private:
    // "[\t]", "[\n]" or "[\#]" for c at out.
    static char16_t* PutEscape(char16_t c, char16_t* out)
    {
        out[0] = u'[';
        out[1] = u'\\';
        out[2] = c == u'\t' ? u't' : c == u'\n' ? u'n' : u'#';
        out[3] = u']';
        return out + 4;
    }
};
