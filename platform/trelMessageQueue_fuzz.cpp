// Fuzz target: the message-file reader. A message that reads back is
// written again to the same bytes.
#include "platform/trelMessageQueue.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    trelQueueMessage message;
    if (trelMessageQueue::Decode(bytes, message) && trelMessageQueue::Encode(message.label, message.body) != bytes)
        std::abort();
    return 0;
}
