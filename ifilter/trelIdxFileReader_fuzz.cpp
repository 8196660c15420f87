// The index filter's file reader over any bytes: it never fails and gives no
// more rows than the bytes hold lines.
#include "ifilter/trelIdxFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<trelIdxFileRow> rows = trelIdxFileReader::ParseUtf16(bytes);
    // Each row needs at least one code unit and a line break, or the end.
    if (rows.size() > size / 2 + 1)
        std::abort();
    return 0;
}
