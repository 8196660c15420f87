// Fuzz target: the rename request (70) as a client sends it, and its
// answer. The first byte picks the record; a message that reads is written,
// read again and written again to the same bytes.
#include "lifecycle/trelRequestRenameDoc.h"
#include "lifecycle/trelResponseRenameDoc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <typename Record>
void RoundTrip(const uint8_t* data, size_t size)
{
    Record record;
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(std::string(reinterpret_cast<const char*>(data), size));
    try {
        if (!record.Read(in))
            return;
    } catch (const XMLStoreException&) {
        return;
    }
    XMLStore out(XMLStore::MODE_WRITE);
    if (!record.Write(out))
        std::abort();
    Record again;
    XMLStore back(XMLStore::MODE_READ);
    back.SetContent(out.GetContent());
    if (!again.Read(back))
        std::abort();
    XMLStore twice(XMLStore::MODE_WRITE);
    if (!again.Write(twice) || twice.GetContent() != out.GetContent())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        RoundTrip<trelRequestRenameDoc>(data + 1, size - 1);
    else
        RoundTrip<trelResponseRenameDoc>(data + 1, size - 1);
    return 0;
}
