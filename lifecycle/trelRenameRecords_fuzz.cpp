// Fuzz target: the rename request (70) as a client sends it, and its
// answer. The first byte picks the record; a message that reads is written,
// read again and written again to the same bytes.
#include "lifecycle/trelRecordRoundTripFuzz.h"
#include "lifecycle/trelRequestRenameDoc.h"
#include "lifecycle/trelResponseRenameDoc.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        trel_FuzzRecordRoundTrip<trelRequestRenameDoc>(data + 1, size - 1);
    else
        trel_FuzzRecordRoundTrip<trelResponseRenameDoc>(data + 1, size - 1);
    return 0;
}
