#pragma once
// Readers of the preview pictures kept inside files, over bytes only (no
// file access), so that they can be fuzzed. Every count, size and offset is
// checked against the bytes that hold it before anything is reserved.
//
// Counted preview stream ("Preview"): a 32-bit little-endian signed count,
// then that many picture bytes.
//
// DWG preview-image section: the version text at byte 0 ("AC10" first),
// the 32-bit offset of the image section at byte 13; there the 16-byte
// sentinel, a 32-bit size (unused), an 8-bit entry count and entries of 9
// bytes (8-bit code, 32-bit start, 32-bit count). The first entry of code 2
// (a bitmap) is the picture.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Preview kinds.
inline constexpr int32_t TREL_PREVIEW_NONE = 0;
inline constexpr int32_t TREL_PREVIEW_DIB = 1;
inline constexpr int32_t TREL_PREVIEW_METAFILE = 2;
inline constexpr int32_t TREL_PREVIEW_PNG = 3;

// Kind 1 and the picture bytes; kind 0 for a negative count or a count
// beyond the stream (no bytes are made up).
int32_t trel_ReadCountedPreview(std::string_view stream, std::string& picture);

// The stored preview file of a revision: a 32-bit little-endian signed
// count, then that many bytes of a kind 1 picture. Kind 1 and the bytes; kind
// 0 (nothing reserved) for a count of 0 or below or one beyond the file.
int32_t trel_ReadStoredPreview(std::string_view file, std::string& picture);

// Reads size bytes at offset into out; false when they cannot be read.
using trelReadAt = std::function<bool(uint64_t offset, size_t size, std::string& out)>;

// The DWG bitmap of a file of fileSize bytes read through readAt; false
// when there is none.
bool trel_ReadDwgPreview(const trelReadAt& readAt, uint64_t fileSize, std::string& picture);
