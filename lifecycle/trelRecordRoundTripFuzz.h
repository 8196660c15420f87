#pragma once
// The round trip the records' fuzz targets share: a message that reads is
// written, read again and written again to the same bytes; anything else
// aborts, which the fuzzer reports.
#include "foundation/XMLStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

template <typename Record>
void trel_FuzzRecordRoundTrip(const uint8_t* data, size_t size)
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
