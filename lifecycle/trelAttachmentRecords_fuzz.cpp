// Fuzz target: the request records of add attachment (109) and remove attachment (110)
// as a client sends them. The first byte picks the record; a message that
// reads is written, read again and written again to the same bytes.
#include "lifecycle/trelRecordRoundTripFuzz.h"
#include "lifecycle/trelRequestAddAttachment.h"
#include "lifecycle/trelRequestRemoveAttachment.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        trel_FuzzRecordRoundTrip<trelRequestAddAttachment>(data + 1, size - 1);
    else
        trel_FuzzRecordRoundTrip<trelRequestRemoveAttachment>(data + 1, size - 1);
    return 0;
}
