// Fuzz target: the data cache's snapshot decoder ("data\cache.store"). The
// first byte chooses: even, the rest is the snapshot as it stands; odd, the
// current build code is put in front of the rest, so that inputs reach the
// entries. A decoded snapshot is materialised table by table: every cell of
// every entry is read. The run aborts when a refused snapshot changed the
// entries it was given, or when the cells of a decoded one hold more text
// than the snapshot has bytes (entries whose cells share texts must be
// refused).
#include "foundation/trelFileData.h"
#include "foundation/trelVersion.h"
#include "server/trelDataCacheItem.h"
#include "server/trelDataCacheManager.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string bytes;
    if (data[0] & 1) {
        const uint32_t code = trelVersion().GetBuildCode();
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((code >> shift) & 0xFF));
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

    trelDataCacheManager::ItemMap items;
    items[u"sentinel"] = std::make_unique<trelDataCacheItem>();
    uint32_t buildCode = 0;
    bool majorMismatch = false;
    if (!trelDataCacheManager::DecodeSnapshot(bytes, items, buildCode, majorMismatch)) {
        if (items.size() != 1 || !items.count(u"sentinel"))
            std::abort(); // a refused snapshot keeps nothing
        return 0;
    }
    size_t total = 0;
    trelString text;
    for (const auto& [key, item] : items) {
        trelFileData table;
        if (!item->FillFileData(u"C:\\vault\\tvxrc\\" + key, table))
            continue;
        for (int r = 0; r < table.GetRowCount(); ++r)
            for (int c = 0; c < table.GetColCount(); ++c) {
                table.GetCell(r, c, text);
                total += text.size() * sizeof(char16_t);
            }
    }
    if (total > bytes.size())
        std::abort();
    return 0;
}
