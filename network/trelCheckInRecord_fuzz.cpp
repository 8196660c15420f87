// Fuzz target: the check-in record as request 61 reads it from a client
// (one message's payload): a record that reads whole is written, read again
// and written again to the same bytes.
#include "foundation/XMLStore.h"
#include "foundation/XMLStoreException.h"
#include "records/trelCheckInInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trelCheckInInfo request;
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(std::string(reinterpret_cast<const char*>(data), size));
    try {
        if (!request.Read(in))
            return 0;
    } catch (const XMLStoreException&) {
        return 0;
    }
    XMLStore out(XMLStore::MODE_WRITE);
    if (!request.Write(out))
        return 0;
    trelCheckInInfo again;
    XMLStore back(XMLStore::MODE_READ);
    back.SetContent(out.GetContent());
    try {
        if (!again.Read(back))
            std::abort();
    } catch (const XMLStoreException&) {
        std::abort();
    }
    XMLStore twice(XMLStore::MODE_WRITE);
    if (!again.Write(twice) || twice.GetContent() != out.GetContent())
        std::abort();
    return 0;
}
