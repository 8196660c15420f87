#include "search/trelMemTreeSearchIndex.h"

#include "platform/trelCaseFold.h"
#include "platform/trelCpuFeatures.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#define TREL_SEARCH_X86 1
#endif

namespace {

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Finds a text in a buffer, place after place. Places are screened many at
// a time by three of the text's units (the rarest in a sample of the
// buffer, at different places in the text as far as it has them); only a
// place where all three match is compared whole. The screen runs eight
// places at a time (SSE2), or sixteen when wide (AVX2); the places left
// over, and every place off x86-64, are compared one at a time.
class UnitFinder {
public:
    UnitFinder(trelStringView hay, trelStringView needle, bool wide)
        : m_hay(hay.data()), m_needle(needle.data()), m_n(needle.size()), m_wide(wide),
          m_last(needle.size() <= hay.size() ? hay.size() - needle.size() : kNotFound)
    {
        if (m_n < 2 || m_last == kNotFound)
            return;
        // Four runs of the buffer, read in order (cheap beside the search).
        uint32_t counts[256] = {};
        constexpr size_t kRun = 1024;
        for (size_t run = 0; run < 4; ++run) {
            const size_t start = hay.size() / 4 * run;
            const size_t stop = std::min(hay.size(), start + kRun);
            for (size_t j = start; j < stop; ++j)
                ++counts[Bucket(hay[j])];
        }
        auto rarer = [&](size_t x, size_t y) { return counts[Bucket(needle[x])] < counts[Bucket(needle[y])]; };
        for (size_t j = 1; j < m_n; ++j)
            if (rarer(j, m_a))
                m_a = j;
        m_b = PickOther(m_needle, m_n, m_a, m_a, rarer);
        // A third place for texts of three units or more (otherwise the
        // second again): a text of common units, such as digits and a
        // dot, would let too many places through on two units alone.
        m_c = m_n > 2 ? PickOther(m_needle, m_n, m_a, m_b, rarer) : m_b;
    }

    // The first place at or after from where the text starts, or kNotFound.
    size_t Next(size_t from) const
    {
        if (m_n == 0 || m_last == kNotFound || from > m_last)
            return kNotFound;
        size_t i = from;
#ifdef TREL_SEARCH_X86
        if (const size_t at = m_wide ? ScreenAvx2(i) : ScreenSse2(i); at != kNotFound)
            return at;
#endif
        for (; i <= m_last; ++i)
            if (m_hay[i + m_a] == m_needle[m_a] && m_hay[i + m_b] == m_needle[m_b] && m_hay[i + m_c] == m_needle[m_c] &&
                Whole(i))
                return i;
        return kNotFound;
    }

private:
    static size_t Bucket(char16_t c)
    {
        return (c ^ (c >> 8)) & 0xFF;
    }
    // A place in the text other than a and b, preferring a unit unlike the
    // one at a, then the rarer one.
    template <class Rarer>
    static size_t PickOther(const char16_t* needle, size_t n, size_t a, size_t b, const Rarer& rarer)
    {
        size_t pick = kNotFound;
        for (size_t j = 0; j < n; ++j) {
            if (j == a || j == b)
                continue;
            if (pick == kNotFound) {
                pick = j;
                continue;
            }
            const bool other = needle[j] != needle[a], otherPick = needle[pick] != needle[a];
            if ((other && !otherPick) || (other == otherPick && rarer(j, pick)))
                pick = j;
        }
        return pick;
    }
    bool Whole(size_t at) const
    {
        if (m_n > 8)
            return std::memcmp(m_hay + at, m_needle, m_n * sizeof(char16_t)) == 0;
        for (size_t j = 0; j < m_n; ++j)
            if (m_hay[at + j] != m_needle[j])
                return false;
        return true;
    }
#ifdef TREL_SEARCH_X86
    // The first place found among whole blocks of places from i on, or
    // kNotFound with i at the first place not screened. A block's loads
    // end at i + block - 1 + max(a, b, c) < last + n = the buffer's size.
    __attribute__((target("avx2"))) size_t ScreenAvx2(size_t& from) const
    {
        // Locals, so that nothing is read again from memory in the loop.
        const char16_t* const hay = m_hay;
        const size_t last = m_last, pa = m_a, pb = m_b, pc = m_c;
        const __m256i a = _mm256_set1_epi16(static_cast<short>(m_needle[pa]));
        const __m256i b = _mm256_set1_epi16(static_cast<short>(m_needle[pb]));
        const __m256i c = _mm256_set1_epi16(static_cast<short>(m_needle[pc]));
        size_t i = from;
        for (; i + 15 <= last; i += 16) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + pa));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + pb));
            const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + pc));
            const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
                _mm256_and_si256(_mm256_cmpeq_epi16(x, a), _mm256_cmpeq_epi16(y, b)), _mm256_cmpeq_epi16(z, c))));
            if (__builtin_expect(mask != 0, 0))
                if (const size_t at = Candidates(i, mask); at != kNotFound)
                    return at;
        }
        from = i;
        return kNotFound;
    }
    __attribute__((target("sse2"))) size_t ScreenSse2(size_t& from) const
    {
        const char16_t* const hay = m_hay;
        const size_t last = m_last, pa = m_a, pb = m_b, pc = m_c;
        const __m128i a = _mm_set1_epi16(static_cast<short>(m_needle[pa]));
        const __m128i b = _mm_set1_epi16(static_cast<short>(m_needle[pb]));
        const __m128i c = _mm_set1_epi16(static_cast<short>(m_needle[pc]));
        size_t i = from;
        for (; i + 7 <= last; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + pa));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + pb));
            const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + pc));
            const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(x, a), _mm_cmpeq_epi16(y, b)), _mm_cmpeq_epi16(z, c))));
            if (__builtin_expect(mask != 0, 0))
                if (const size_t at = Candidates(i, mask); at != kNotFound)
                    return at;
        }
        from = i;
        return kNotFound;
    }
    // Two mask bits per place of the block at i.
    size_t Candidates(size_t i, uint32_t mask) const
    {
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (Whole(i + bit / 2))
                return i + bit / 2;
            mask &= ~(3u << bit);
        }
        return kNotFound;
    }
#endif

    const char16_t* m_hay;
    const char16_t* m_needle;
    size_t m_n;
    bool m_wide;
    size_t m_last;  // the last place the text fits, or kNotFound
    size_t m_a = 0; // the places in the text of the units screened
    size_t m_b = 0;
    size_t m_c = 0;
};

// The last of the sorted starts at or before at, given that starts[from]
// is: galloping forward from there, as the places searched only grow.
size_t LastStartAtOrBefore(const std::vector<uint32_t>& starts, size_t from, size_t at)
{
    size_t low = from; // starts[low] <= at
    size_t step = 1;
    size_t high = low + 1;
    while (high < starts.size() && starts[high] <= at) {
        low = high;
        step *= 2;
        high = low + step;
    }
    high = std::min(high, starts.size());
    return static_cast<size_t>(std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                                starts.begin() + static_cast<std::ptrdiff_t>(high), at) -
                               starts.begin()) -
           1;
}

} // namespace

bool trelMemTreeSearchIndex::WideScreenAvailable()
{
#ifdef TREL_SEARCH_X86
    return trel_CpuHasAvx2();
#else
    return false;
#endif
}

bool trelMemTreeSearchIndex::UseWideScreen(bool wide)
{
    if (wide && !WideScreenAvailable())
        return false;
    m_bWideScreen = wide;
    return true;
}

trelMemTreeSearchIndex::trelMemTreeSearchIndex(const trelMemTreeItemList& items) : m_items(items)
{
    m_documents = trelMemTreeSlotBits(items.size());
    for (Column& column : m_columns) {
        column.begin.resize(items.size());
        column.end.resize(items.size());
        column.regionStart.reserve(items.size());
        column.regionSlot.reserve(items.size());
        column.empty = trelMemTreeSlotBits(items.size());
    }
    trelString scratch;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]->IsProjectOrRoot())
            m_documents.Set(i);
        items[i]->SetSearchSlot(i);
        Take(items[i], i, scratch);
    }
}

void trelMemTreeSearchIndex::Take(const trelMemTreeItem* item, size_t slot, trelString& scratch)
{
    const trelString* fields[kFieldCount] = {&item->GetName(),     &item->GetNumber(), &item->GetDescription(),
                                             &item->GetRevision(), &item->GetOwner(),  &item->GetStatus()};
    for (int f = 0; f < kFieldCount; ++f) {
        Column& column = m_columns[f];
        const size_t at = column.raw.size();
        // Offsets are kept in 32 bits: four giga-units of one field's text.
        if (fields[f]->size() > std::numeric_limits<uint32_t>::max() - at)
            throw std::length_error("search index: field texts too long");
        column.begin[slot] = static_cast<uint32_t>(at);
        column.raw += *fields[f];
        scratch.assign(*fields[f]);
        trel_FoldCaseInPlace(scratch);
        column.folded += scratch;
        column.end[slot] = static_cast<uint32_t>(column.raw.size());
        if (!fields[f]->empty()) {
            column.regionStart.push_back(static_cast<uint32_t>(at));
            column.regionSlot.push_back(static_cast<uint32_t>(slot));
            column.empty.Clear(slot);
        } else {
            column.empty.Set(slot);
        }
    }
}

void trelMemTreeSearchIndex::MarkMatching(Field field, bool folded, trelStringView text, TextMatch match,
                                          trelMemTreeSlotBits& slots) const
{
    const Column& column = m_columns[field];
    const size_t n = text.size();
    if (n == 0) {
        if (match == TextMatch::kEquals)
            slots |= column.empty;
        else
            slots.SetAll();
        return;
    }
    const trelString& buffer = folded ? column.folded : column.raw;
    const std::vector<uint32_t>& starts = column.regionStart;
    const UnitFinder finder(buffer, text, m_bWideScreen);
    size_t region = 0;
    for (size_t at = finder.Next(0); at != kNotFound;) {
        // The text the place lies in; found texts of earlier values, and
        // places that run on into the next text, do not count.
        region = LastStartAtOrBefore(starts, region, at);
        const size_t start = starts[region];
        const size_t stop = region + 1 < starts.size() ? starts[region + 1] : buffer.size();
        const uint32_t slot = column.regionSlot[region];
        if (column.begin[slot] == start && at + n <= stop &&
            (match == TextMatch::kContains || (at == start && (match == TextMatch::kBeginsWith || at + n == stop))))
            slots.Set(slot);
        // Nothing further in this text can count: one place is enough, a
        // later one would run on further, and only the start can begin it.
        at = finder.Next(stop);
    }
}

std::shared_ptr<const trelMemTreeSearchIndex>
trelMemTreeSearchIndex::WithChanged(const trelMemTreeItemList& changed) const
{
    if (m_nTakenAgain + changed.size() > m_items.size() / 8 + 64)
        return nullptr;
    for (const trelMemTreeItem* item : changed)
        if (item->GetSearchSlot() >= m_items.size() || m_items[item->GetSearchSlot()] != item)
            return nullptr;
    std::shared_ptr<trelMemTreeSearchIndex> copy(new trelMemTreeSearchIndex(*this));
    trelString scratch;
    // An item changed several times is taken once, as it stands.
    trelMemTreeItemSet taken;
    for (const trelMemTreeItem* item : changed)
        if (taken.Insert(item))
            copy->Take(item, item->GetSearchSlot(), scratch);
    copy->m_nTakenAgain += taken.Size();
    return copy;
}

void trelMemTreeSearchIndex::MarkWithAncestors(const std::vector<size_t>& positions, trelMemTreeItemSet& marks) const
{
    trelMemTreeItemList items;
    items.reserve(positions.size());
    for (size_t i : positions)
        items.push_back(m_items[i]);
    marks.InsertWithAncestors(items);
}

void trelMemTreeSearchIndex::MarkWithAncestors(trelMemTreeItem* item, trelMemTreeItemSet& marks)
{
    marks.InsertWithAncestors(item);
}
