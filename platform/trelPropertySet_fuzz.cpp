// Fuzz target: the property-set stream reader. Each input is parsed; when
// it reads, every property is decoded, a property is written, and the
// result must read again.
#include "platform/trelPropertySet.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trelPropertySetStream stream;
    if (!stream.Parse(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    for (trelPropertySection& section : stream.sections) {
        uint32_t codePage = section.CodePage();
        for (auto& [id, name] : section.Names()) {
            const trelPropertyValue* v = section.Find(id);
            trelString text;
            int64_t n = 0;
            if (v) {
                trelPropertySection::ToText(*v, codePage, text);
                trelPropertySection::ToInteger(*v, n);
            }
        }
        uint32_t id = section.NewId();
        section.SetName(id, u"Fuzz");
        section.Set(id, trelPropertySection::MakeLpwstr(u"value"));
    }
    trelPropertySetStream again;
    if (!again.Parse(stream.Serialize()))
        std::abort();
    return 0;
}
