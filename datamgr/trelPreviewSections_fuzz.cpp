// Fuzz target: the preview readers over bytes: the counted preview stream,
// the stored preview file of a revision and the DWG preview-image section of
// a whole file.
#include "datamgr/trelPreviewSections.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string picture;
    trel_ReadCountedPreview(bytes, picture);
    trel_ReadStoredPreview(bytes, picture);
    trelReadAt readAt = [&](uint64_t offset, size_t n, std::string& out) {
        if (offset > bytes.size() || n > bytes.size() - offset)
            return false;
        out.assign(bytes.substr(static_cast<size_t>(offset), n));
        return true;
    };
    trel_ReadDwgPreview(readAt, bytes.size(), picture);
    return 0;
}
