#pragma once
// The small picture of a document revision, found inside its stored file:
// the PNG or counted preview streams of a compound file (per configuration
// when one is named; the configuration's stream names come from the CAD
// document-manager library), else the summary thumbnail (a metafile), else
// for other files the bitmap of a DWG preview-image section.
//
// trel_ReadPreview hands the bytes over as stored (kind 3: PNG bytes);
// trel_ExtractPreview decodes a PNG into a bitmap object (trelPngImage,
// composited onto white) and, given a conversion context with a target,
// into a 24-bit bottom-up device-independent bitmap (kind 1). No reader
// reports an error: every failure ends as kind 0 with no bytes.
//
// The stored preview file of a revision ("__TREL_PREVIEW_BITMAP" in its
// folder): a 32-bit little-endian signed count and that many bytes of a
// kind 1 or 2 picture; a kind 3 picture held only as a bitmap object is the
// count -1 (FF FF FF FF) alone; kind 0 writes no file.
//
// Thread-safety: no shared state; any thread.
#include "datamgr/trelPreviewSections.h"
#include "platform/trelPngImage.h"
#include "platform/trelString.h"

#include <memory>
#include <vector>

// Stands for the window whose device context converts a bitmap: a
// conversion needs one with a target.
struct trelPreviewWindow {
    bool hasTarget = true;
};

// kind, count and bytes of the picture.
void trel_ReadPreview(trelStringView path, trelStringView configuration, int32_t& kind, int32_t& count,
                      std::vector<uint8_t>& buffer);
// As trel_ReadPreview; a PNG becomes a bitmap object (count 0, no bytes),
// or with a window a kind 1 DIB.
void trel_ExtractPreview(trelStringView path, trelStringView configuration, const trelPreviewWindow* window,
                         int32_t& kind, int32_t& count, std::vector<uint8_t>& buffer,
                         std::unique_ptr<trelPngImage>& bitmap);
// The 40-byte header (24 bits, no compression, image size
// ((width * 24 + 31) / 32) * 4 * height) and the rows bottom-up, each padded
// to 4 bytes. False without a window target or an image.
[[nodiscard]] bool trel_BitmapToDIB(const trelPngImage& bitmap, const trelPreviewWindow* window,
                                    std::vector<uint8_t>& buffer, int32_t& count);
// The summary thumbnail (opens the file shared, read-only); 0 when none.
int32_t trel_ReadThumbnail(trelStringView path, std::vector<uint8_t>& buffer);
// True when the file opens as a compound file (shared, read-only).
bool trel_IsStorageFile(trelStringView path);
// Writes the stored preview file; kind 0 writes nothing (true). False when
// the file cannot be written.
[[nodiscard]] bool trel_WriteStoredPreview(trelStringView path, int32_t kind, const std::vector<uint8_t>& buffer);

class trelAutocadPreview {
public:
    virtual ~trelAutocadPreview() = default;
    // The byte count of the DWG bitmap (kind 1), 0 when none.
    int32_t GetPreviewBitmap(trelStringView path, std::vector<uint8_t>& buffer, int32_t& kind);
};
