// Fuzz target: the table archive block and the table's object form. The
// first byte chooses: even, the rest is attached as an archive block; odd,
// it is loaded as a table in the object form.
#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchive.h"
#include "platform/trelMfcArchive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    trelString text;
    if ((data[0] & 1) == 0) {
        trelFileDataArchive archive;
        if (archive.AttachView(body, length, true)) {
            size_t total = 0;
            for (int r = 0; r < archive.GetRowCount(); ++r)
                for (int c = 0; c < archive.GetColCount(); ++c) {
                    archive.GetCell(r, c, text);
                    total += text.size() * 2;
                }
            // An archive whose texts are disjoint yields no more text than
            // its block holds.
            if (archive.TextsAreDisjoint() && total > length)
                std::abort();
            archive.GetCellByIndex(archive.GetRowCount() * archive.GetColCount() - 1);
        }
        archive.Validate();
        trelFileData table;
        if (table.AttachArchive(trelArchiveBuffer(body, body + length)))
            table.GetObArray(true);
        return 0;
    }
    trelMemoryByteSource source(std::string_view(reinterpret_cast<const char*>(body), length));
    trelMfcArchive ar(source);
    try {
        trelFileData table;
        table.Serialize(ar);
        for (int r = 0; r < table.GetRowCount(); ++r)
            for (int c = 0; c < table.GetColCount(); ++c)
                table.GetCell(r, c, text);
        // Whatever follows, as any object.
        ar.ReadObject(nullptr);
    } catch (const trelArchiveException&) {
    }
    return 0;
}
