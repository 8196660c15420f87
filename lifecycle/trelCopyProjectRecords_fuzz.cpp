// Fuzz target: the request of admin 1064 (a copy order carried under "Obj")
// as a client sends it. A message that reads is written, read again and
// written again to the same bytes; the order's cursor walks exactly its
// entries.
#include "lifecycle/trelCopyProjectInfo.h"
#include "records/trelRequestInfoTempl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Request = trelRequestInfoTempl<trelCopyProjectInfo>;
    Request request(1064);
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(std::string(reinterpret_cast<const char*>(data), size));
    try {
        if (!request.Read(in))
            return 0;
    } catch (const XMLStoreException&) {
        return 0;
    }
    if (trelCopyProjectInfo* order = request.GetRecord()) {
        int32_t walked = 0;
        order->ResetCursor();
        while (order->GetNext())
            ++walked;
        if (walked != order->GetCount())
            std::abort();
    }
    XMLStore out(XMLStore::MODE_WRITE);
    if (!request.Write(out))
        std::abort();
    Request again(1064);
    XMLStore back(XMLStore::MODE_READ);
    back.SetContent(out.GetContent());
    if (!again.Read(back))
        std::abort();
    XMLStore twice(XMLStore::MODE_WRITE);
    if (!again.Write(twice) || twice.GetContent() != out.GetContent())
        std::abort();
    return 0;
}
