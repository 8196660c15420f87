// Fuzz target: the admin message that replaces a property-definition list
// (1045, 1066), and the answer that carries one (65, 1044, 1065). The first
// byte picks one. A message that reads whole is written, read and written
// again to the same bytes; a new list is also validated.
#include "lifecycle/trelRequestSetCustPropInfo.h"
#include "lifecycle/trelResponseGetCustPropInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

template <typename Record, typename Make>
void RoundTrip(const uint8_t* data, size_t size, Make make)
{
    Record record = make();
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(std::string(reinterpret_cast<const char*>(data), size));
    try {
        if (!record.Read(in))
            return;
    } catch (const XMLStoreException&) {
        return;
    }
    if constexpr (std::is_same_v<Record, trelRequestSetCustPropInfo>)
        (void)record.IsValid();
    XMLStore out(XMLStore::MODE_WRITE);
    if (!record.Write(out))
        return;
    Record again = make();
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
        RoundTrip<trelRequestSetCustPropInfo>(data + 1, size - 1, [] {
            return trelRequestSetCustPropInfo(trelRequestSetCustPropInfo::kAdminCustomCode);
        });
    else
        RoundTrip<trelResponseGetCustPropInfo>(data + 1, size - 1, [] { return trelResponseGetCustPropInfo(); });
    return 0;
}
