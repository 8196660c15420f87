/*
 * Parses the counted preview stream, the stored preview file and a DWG preview-image section from
 * bytes alone; the DWG reader pulls each region through the caller's readAt callback, so the fuzz
 * target can hand it a buffer and other callers a file. Each reader clears its output first and
 * leaves it empty on every failure, so a caller never sees bytes of a rejected picture.
 */
#include "datamgr/trelPreviewSections.h"

#include <cstring>

namespace {

// Builds the value low byte first; each uint8_t cast stops a char above 0x7F from sign-extending,
// and every caller has checked that at + 4 lies within b.
uint32_t Le32(std::string_view b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

constexpr unsigned char kSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                         0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

} // namespace

int32_t trel_ReadCountedPreview(std::string_view stream, std::string& picture)
{
    picture.clear();
    if (stream.size() < 4)
        return TREL_PREVIEW_NONE;
    int32_t count = static_cast<int32_t>(Le32(stream, 0));
    // The 64-bit cast keeps the comparison exact, and with at least 4 bytes size - 4 cannot wrap.
    // Example: count 16 over a 5-byte stream gives 16 > 1, so it is rejected.
    if (count < 0 || static_cast<uint64_t>(count) > stream.size() - 4)
        return TREL_PREVIEW_NONE;
    picture.assign(stream.substr(4, static_cast<size_t>(count)));
    return TREL_PREVIEW_DIB;
}

int32_t trel_ReadStoredPreview(std::string_view file, std::string& picture)
{
    picture.clear();
    // A count of -1 (a picture held only as a bitmap object) or 0 gives kind 0 here; the counted
    // reader alone would accept 0 as an empty kind 1.
    if (file.size() < 4 || static_cast<int32_t>(Le32(file, 0)) <= 0)
        return TREL_PREVIEW_NONE;
    return trel_ReadCountedPreview(file, picture);
}

bool trel_ReadDwgPreview(const trelReadAt& readAt, uint64_t fileSize, std::string& picture)
{
    picture.clear();
    std::string head;
    if (fileSize < 17 || !readAt(0, 17, head) || head.size() < 17 || head.compare(0, 4, "AC10") != 0)
        return false;
    uint64_t section = Le32(head, 13);
    // The offset is checked before anything is read; section <= fileSize keeps fileSize - section
    // from wrapping.
    if (section > fileSize || fileSize - section < 21)
        return false;
    std::string top;
    if (!readAt(section, 21, top) || top.size() < 21 || std::memcmp(top.data(), kSentinel, 16) != 0)
        return false;
    uint32_t count = uint8_t(top[20]);
    // Dividing avoids overflow: the declared 9-byte entries must fit after the 21-byte top. In a
    // 76-byte file with the section at 32, (76 - 32 - 21) / 9 = 2 entries may be declared.
    if ((fileSize - section - 21) / 9 < count)
        return false;
    std::string entries;
    if (count == 0 || !readAt(section + 21, size_t(count) * 9, entries) || entries.size() < size_t(count) * 9)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = size_t(i) * 9;
        // Other codes are skipped. Only the first code 2 entry is used, and if its range is bad
        // the search ends with false instead of trying a later one.
        if (uint8_t(entries[at]) != 2)
            continue;
        uint64_t start = Le32(entries, at + 1);
        uint64_t size = Le32(entries, at + 5);
        if (size == 0 || start > fileSize || size > fileSize - start)
            return false;
        return readAt(start, static_cast<size_t>(size), picture) && picture.size() == size;
    }
    return false;
}
