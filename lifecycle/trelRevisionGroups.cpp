/*
 * Splits a flat request list into groups: trel_ReadRevisionGroups steps over a name and a count,
 * reads the count with trel_ReadRevisionCount, then takes that many labels, building into a local
 * vector that reaches the caller only once the whole list is accepted.
 */
#include "lifecycle/trelRevisionGroups.h"

#include "platform/trelCaseFold.h"

#include <cstdint>
#include <unordered_set>

int64_t trel_ReadRevisionCount(trelStringView text)
{
    size_t i = 0;
    // Skips spaces, tabs and the characters from newline to carriage return.
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || (text[i] >= u'\n' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        // Saturates instead of overflowing: more digits than fit leave INT64_MAX.
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    // "-0" reads as 0, "-3" as -1.
    return negative && value != 0 ? -1 : value;
}

bool trel_ReadRevisionGroups(const trelStringArray& list, std::vector<trelRevisionGroup>& groups)
{
    groups.clear();
    std::vector<trelRevisionGroup> read;
    std::unordered_set<trelString> seen;
    size_t i = 0;
    while (i < list.size()) {
        // The document and its count.
        if (list.size() - i < 2)
            return false;
        trelRevisionGroup group;
        group.document = list[i];
        const int64_t count = trel_ReadRevisionCount(list[i + 1]);
        i += 2;
        // Measured after the name and count are consumed, so "X", "1" with nothing after is
        // refused.
        if (count < 0 || static_cast<uint64_t>(count) > list.size() - i)
            return false;
        // Case-folded, so "plate.DWG" after "Plate.dwg" refuses the list.
        if (!seen.insert(trel_FoldCase(group.document)).second)
            return false;
        group.labels.assign(list.begin() + static_cast<std::ptrdiff_t>(i),
                            list.begin() + static_cast<std::ptrdiff_t>(i + static_cast<size_t>(count)));
        i += static_cast<size_t>(count);
        read.push_back(std::move(group));
    }
    groups = std::move(read);
    return true;
}
