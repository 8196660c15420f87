// Fuzz target: the records of the archive, restore and listing requests and
// the walker of their project-wide lists. The first byte picks one: a
// record's message (read, then written and read again to the same bytes),
// or a list (entries of one length byte and that many UTF-16 units) that
// the walker takes whole, exactly as its groups say, or refuses whole.
#include "foundation/XMLStore.h"
#include "foundation/XMLStoreException.h"
#include "lifecycle/trelRequestDeleteRev.h"
#include "lifecycle/trelRequestRestoreRev.h"
#include "lifecycle/trelRequestRevData.h"
#include "lifecycle/trelResponseDeleteRev.h"
#include "lifecycle/trelResponseRestoreRev.h"
#include "lifecycle/trelResponseRevData.h"
#include "lifecycle/trelRecordRoundTripFuzz.h"
#include "lifecycle/trelRevisionGroups.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Walk(const uint8_t* data, size_t size)
{
    trelStringArray list;
    size_t i = 0;
    while (i < size) {
        const size_t units = data[i++] % 16;
        trelString entry;
        for (size_t u = 0; u < units && i + 1 < size; ++u, i += 2)
            entry.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        list.push_back(std::move(entry));
    }
    std::vector<trelRevisionGroup> groups;
    if (!trel_ReadRevisionGroups(list, groups)) {
        if (!groups.empty())
            std::abort();
        return;
    }
    // The groups cover the list exactly, in order.
    size_t at = 0;
    for (const trelRevisionGroup& group : groups) {
        if (at + 2 > list.size() || group.document != list[at])
            std::abort();
        if (trel_ReadRevisionCount(list[at + 1]) != static_cast<int64_t>(group.labels.size()))
            std::abort();
        at += 2;
        for (const trelString& label : group.labels)
            if (at >= list.size() || label != list[at++])
                std::abort();
    }
    if (at != list.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 7) {
    case 0:
        trel_FuzzRecordRoundTrip<trelRequestDeleteRev>(rest, n);
        break;
    case 1:
        trel_FuzzRecordRoundTrip<trelRequestRestoreRev>(rest, n);
        break;
    case 2:
        trel_FuzzRecordRoundTrip<trelRequestRevData>(rest, n);
        break;
    case 3:
        trel_FuzzRecordRoundTrip<trelResponseDeleteRev>(rest, n);
        break;
    case 4:
        trel_FuzzRecordRoundTrip<trelResponseRestoreRev>(rest, n);
        break;
    case 5:
        trel_FuzzRecordRoundTrip<trelResponseRevData>(rest, n);
        break;
    default:
        Walk(rest, n);
        break;
    }
    return 0;
}
