#include "tree/trelMemTreeSearchIndex.h"

#include "platform/trelCaseFold.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kNotFound = static_cast<size_t>(-1);

// The first place at or after from where the text [needle, needle + n)
// (n > 0) starts in [hay, hay + size), or kNotFound. Eight places at a time
// are screened by their first and last unit; only those whose both match
// are compared whole.
size_t FindUnits(const char16_t* hay, size_t size, size_t from, const char16_t* needle, size_t n)
{
    if (n > size || from > size - n)
        return kNotFound;
    const size_t last = size - n; // the last place a text of n units fits
    size_t i = from;
    const size_t middle = n > 2 ? (n - 2) * sizeof(char16_t) : 0;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi16(static_cast<short>(needle[0]));
    const __m128i final = _mm_set1_epi16(static_cast<short>(needle[n - 1]));
    // Places i..i+7 all fit: the loads end at i + 7 + n <= size.
    for (; i + 7 <= last; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + n - 1));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, final))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask)); // two bits per unit
            const size_t at = i + bit / 2;
            if (middle == 0 || std::memcmp(hay + at + 1, needle + 1, middle) == 0)
                return at;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i <= last; ++i)
        if (hay[i] == needle[0] && hay[i + n - 1] == needle[n - 1] &&
            (middle == 0 || std::memcmp(hay + i + 1, needle + 1, middle) == 0))
            return i;
    return kNotFound;
}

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

trelMemTreeSearchIndex::trelMemTreeSearchIndex(const trelMemTreeItemList& items) : m_items(items)
{
    m_projectOrRoot.reserve(items.size());
    m_documents = trelMemTreeSlotBits(items.size());
    for (Column& column : m_columns) {
        column.begin.resize(items.size());
        column.end.resize(items.size());
        column.regionStart.reserve(items.size());
        column.regionSlot.reserve(items.size());
    }
    trelString scratch;
    for (size_t i = 0; i < items.size(); ++i) {
        m_projectOrRoot.push_back(items[i]->IsProjectOrRoot() ? 1 : 0);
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
        }
    }
}

void trelMemTreeSearchIndex::MarkMatching(Field field, bool folded, trelStringView text, TextMatch match,
                                          trelMemTreeSlotBits& slots) const
{
    const Column& column = m_columns[field];
    const size_t count = m_items.size();
    const size_t n = text.size();
    if (n == 0) {
        for (size_t i = 0; i < count; ++i)
            if (match != TextMatch::kEquals || column.begin[i] == column.end[i])
                slots.Set(i);
        return;
    }
    const trelString& buffer = folded ? column.folded : column.raw;
    const std::vector<uint32_t>& starts = column.regionStart;
    size_t region = 0;
    for (size_t at = FindUnits(buffer.data(), buffer.size(), 0, text.data(), n); at != kNotFound;) {
        // The text the place lies in; found texts of earlier values, and
        // places that run on into the next text, do not count.
        region = LastStartAtOrBefore(starts, region, at);
        const size_t start = starts[region];
        const size_t stop = region + 1 < starts.size() ? starts[region + 1] : buffer.size();
        const uint32_t slot = column.regionSlot[region];
        if (column.begin[slot] == start && at + n <= stop &&
            (match == TextMatch::kContains ||
             (at == start && (match == TextMatch::kBeginsWith || at + n == stop))))
            slots.Set(slot);
        // Nothing further in this text can count: one place is enough, a
        // later one would run on further, and only the start can begin it.
        at = FindUnits(buffer.data(), buffer.size(), stop, text.data(), n);
    }
}

std::shared_ptr<const trelMemTreeSearchIndex> trelMemTreeSearchIndex::WithChanged(
    const trelMemTreeItemList& changed) const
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

namespace {

void Climb(trelMemTreeItemList& stack, trelMemTreeItemSet& marks)
{
    while (!stack.empty()) {
        trelMemTreeItem* item = stack.back();
        stack.pop_back();
        if (marks.Insert(item))
            stack.insert(stack.end(), item->Parents().begin(), item->Parents().end());
    }
}

} // namespace

void trelMemTreeSearchIndex::MarkWithAncestors(const std::vector<size_t>& positions, trelMemTreeItemSet& marks) const
{
    trelMemTreeItemList stack;
    stack.reserve(64);
    for (size_t i : positions) {
        stack.push_back(m_items[i]);
        Climb(stack, marks);
    }
}

void trelMemTreeSearchIndex::MarkWithAncestors(trelMemTreeItem* item, trelMemTreeItemSet& marks)
{
    trelMemTreeItemList stack{item};
    Climb(stack, marks);
}
