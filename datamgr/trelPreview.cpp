/*
 * Finds a document's preview picture and returns its kind, byte count and bytes. Search chooses
 * the source in this order: streams named for a configuration by the CAD library, the standard
 * "PreviewPNG" and "Preview" streams of a compound file, the storage file's thumbnail, or the DWG
 * reader for files that do not parse as compound files. trel_ReadPreview returns PNG bytes as
 * stored. trel_ExtractPreview decodes them, turning the result into a bottom-up 24-bit DIB when
 * the window has a target, and otherwise handing back the decoded bitmap. trel_WriteStoredPreview
 * saves a count-prefixed copy.
 */
#include "datamgr/trelPreview.h"

#include "datamgr/trelDocTypeFromName.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelZqAccess.h"
#include "platform/trelCompoundFile.h"
#include "platform/trelFileSystem.h"
#include "platform/trelShareLock.h"

namespace {

// The configuration's two preview stream names from the CAD library; both
// empty on any failure.
void ConfigurationStreamNames(trelStringView path, trelStringView configuration, trelString& counted, trelString& png)
{
    // Both names are cleared first, so every early return below leaves them empty.
    counted.clear();
    png.clear();
    int32_t type = 0;
    if (configuration.empty() || !trel_GetDocTypeFromName(path, type))
        return;
    try {
        trelZqPtr<trelZqApplication> app;
        if (trel_ZqFailed(trel_CreateZqApplication(app)))
            return;
        trelZqPtr<trelZqDocument> doc;
        int32_t openResult = -1;
        // A failed call, a nonzero open result, or a null document all end the lookup with no
        // names.
        if (trel_ZqFailed(app->OpenDocument(path, type, true, doc.Receive(), openResult)) || openResult != 0 || !doc)
            return;
        trelZqPtr<trelZqConfigurationManager> manager;
        trelZqPtr<trelZqConfiguration> config;
        trelString name;
        // The chain stops at the first failed step or null object, so config is used only after it
        // was obtained.
        bool ok = trel_ZqSucceeded(doc->OpenConfigurationManager(manager.Receive())) && manager &&
                  trel_ZqSucceeded(manager->OpenConfiguration(configuration, config.Receive())) && config &&
                  trel_ZqSucceeded(config->PreviewStreamName(name));
        // The document is closed whether or not the name lookup worked, but only after it was
        // opened.
        doc->CloseDocument();
        if (ok && !name.empty()) {
            counted = name;
            // The PNG stream's name is the counted stream's name with "PNG" appended. For example,
            // "Cfg1" gives "Cfg1PNG".
            png = name + u"PNG";
        }
    } catch (const trelZqComError&) {
        // A COM error thrown midway may have set one name already, so both are cleared again.
        counted.clear();
        png.clear();
    }
}

// The file as a compound file, opened shared and read-only.
bool OpenShared(trelStringView path, trelCompoundFile& file)
{
    trelShareLock lock;
    // A nonzero answer from Lock, or from ReadFile below, ends with false, and the caller treats
    // the file as not compound.
    if (lock.Lock(path, false))
        return false;
    std::string bytes;
    if (trelFileSystem::ReadFile(path, bytes))
        return false;
    return file.Parse(bytes);
}

void Search(trelStringView path, trelStringView configuration, const trelPreviewWindow* window, bool extract,
            int32_t& kind, int32_t& count, std::vector<uint8_t>& buffer, std::unique_ptr<trelPngImage>* bitmap)
{
    // Every output is reset first, so each early return reports "none" with an empty buffer.
    kind = TREL_PREVIEW_NONE;
    count = 0;
    buffer.clear();
    if (bitmap)
        bitmap->reset();
    trelString countedName, pngName;
    ConfigurationStreamNames(path, configuration, countedName, pngName);

    const trelCompoundEntry* pngStream = nullptr;
    const trelCompoundEntry* countedStream = nullptr;
    trelCompoundFile file;
    // A file that does not parse as a compound file goes to the DWG reader, which sets count and
    // kind itself. On failure kind stays NONE.
    if (!OpenShared(path, file)) {
        trelAutocadPreview dwg;
        count = dwg.GetPreviewBitmap(path, buffer, kind);
        return;
    }
    // With a configuration, the PNG stream is preferred, then the counted stream. If neither is
    // found, the result is none, with no fallback to the thumbnail.
    if (!configuration.empty()) {
        if (!pngName.empty())
            pngStream = file.Root().FindStream(pngName);
        if (!pngStream) {
            if (countedName.empty() || !(countedStream = file.Root().FindStream(countedName)))
                return;
        }
    } else {
        pngStream = file.Root().FindStream(u"PreviewPNG");
        if (!pngStream)
            countedStream = file.Root().FindStream(u"Preview");
        // With no configuration and neither standard stream present, the storage file's thumbnail
        // is used. It counts as a metafile only when both count and bytes are nonzero.
        if (!pngStream && !countedStream) {
            count = trel_ReadThumbnail(path, buffer);
            kind = count > 0 && !buffer.empty() ? TREL_PREVIEW_METAFILE : TREL_PREVIEW_NONE;
            if (kind == TREL_PREVIEW_NONE) {
                count = 0;
                buffer.clear();
            }
            return;
        }
    }
    if (countedStream) {
        std::string picture;
        // The counted stream is decoded by trel_ReadCountedPreview, which also decides the kind.
        kind = trel_ReadCountedPreview(countedStream->data, picture);
        buffer.assign(picture.begin(), picture.end());
        count = static_cast<int32_t>(buffer.size());
        return;
    }
    if (!extract) {
        // Without extraction, the PNG stream's bytes are returned unchanged.
        buffer.assign(pngStream->data.begin(), pngStream->data.end());
        count = static_cast<int32_t>(buffer.size());
        kind = TREL_PREVIEW_PNG;
        return;
    }
    auto image = std::make_unique<trelPngImage>();
    image->Decode(pngStream->data); // an undecodable stream still gives a bitmap object, holding no image
    kind = TREL_PREVIEW_PNG;
    // The result becomes a DIB only when a window target exists and the conversion succeeds.
    // Otherwise the kind stays PNG with an empty buffer.
    if (window && window->hasTarget && trel_BitmapToDIB(*image, window, buffer, count)) {
        kind = TREL_PREVIEW_DIB;
        return;
    }
    count = 0;
    buffer.clear();
    if (bitmap)
        *bitmap = std::move(image);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Writes little-endian: v = 40 gives the bytes 28 00 00 00.
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

void trel_ReadPreview(trelStringView path, trelStringView configuration, int32_t& kind, int32_t& count,
                      std::vector<uint8_t>& buffer)
{
    Search(path, configuration, nullptr, false, kind, count, buffer, nullptr);
}

void trel_ExtractPreview(trelStringView path, trelStringView configuration, const trelPreviewWindow* window,
                         int32_t& kind, int32_t& count, std::vector<uint8_t>& buffer,
                         std::unique_ptr<trelPngImage>& bitmap)
{
    Search(path, configuration, window, true, kind, count, buffer, &bitmap);
}

bool trel_BitmapToDIB(const trelPngImage& bitmap, const trelPreviewWindow* window, std::vector<uint8_t>& buffer,
                      int32_t& count)
{
    buffer.clear();
    count = 0;
    // Nothing is built without a target window or for an empty image, and the outputs stay
    // cleared.
    if (!window || !window->hasTarget || bitmap.IsEmpty())
        return false;
    const uint32_t width = bitmap.GetWidth();
    const uint32_t height = bitmap.GetHeight();
    // Each row is padded to a multiple of 4 bytes. For width 5: (120 + 31) / 32 = 4 words, or 16
    // bytes, which is 15 pixel bytes plus 1 pad byte.
    const size_t stride = size_t((width * 24 + 31) / 32) * 4;
    const size_t imageSize = stride * height;
    // The buffer is a 40-byte header followed by the rows, all zero-filled, so the header fields
    // left unset and the row padding are 0.
    buffer.assign(40 + imageSize, 0);
    Put32(buffer, 0, 40);
    Put32(buffer, 4, width);
    // A positive height marks the rows as stored bottom-up.
    Put32(buffer, 8, height);
    buffer[12] = 1;  // planes
    buffer[14] = 24; // bits per pixel
    Put32(buffer, 20, static_cast<uint32_t>(imageSize));
    const std::vector<uint8_t>& bgr = bitmap.GetBgr();
    for (uint32_t row = 0; row < height; ++row) {
        // Source rows are taken from the last to the first, so the first stored row is the bottom
        // row of the image.
        const uint8_t* src = bgr.data() + size_t(height - 1 - row) * width * 3;
        std::copy(src, src + size_t(width) * 3, buffer.begin() + 40 + row * stride);
    }
    count = static_cast<int32_t>(buffer.size());
    return true;
}

int32_t trel_ReadThumbnail(trelStringView path, std::vector<uint8_t>& buffer)
{
    buffer.clear();
    // Read shared, so that previews of one file can be asked for at once.
    trelStorageFile file;
    if (!file.OpenForReading(path))
        return 0;
    // The result is whatever count GetThumbnail gives, and 0 when the file could not be opened.
    int32_t count = file.GetThumbnail(buffer);
    (void)file.Close(); // only read: nothing to write
    return count;
}

bool trel_IsStorageFile(trelStringView path)
{
    trelCompoundFile file;
    return OpenShared(path, file);
}

bool trel_WriteStoredPreview(trelStringView path, int32_t kind, const std::vector<uint8_t>& buffer)
{
    if (kind == TREL_PREVIEW_NONE)
        return true;
    std::string bytes(4, '\0');
    // PNG is written as the marker 0xFFFFFFFF with no bytes after it. Any other kind gets its
    // buffer's length as a little-endian prefix, followed by the bytes.
    uint32_t count = kind == TREL_PREVIEW_PNG ? 0xFFFFFFFFu : static_cast<uint32_t>(buffer.size());
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(count >> (8 * i));
    if (kind != TREL_PREVIEW_PNG)
        bytes.append(buffer.begin(), buffer.end());
    // Success means only that the replace answered kWinErrorSuccess.
    return trelFileSystem::ReplaceFileAtomic(path, bytes) == kWinErrorSuccess;
}

int32_t trelAutocadPreview::GetPreviewBitmap(trelStringView path, std::vector<uint8_t>& buffer, int32_t& kind)
{
    buffer.clear();
    trelFile file;
    if (file.Open(path, trelFile::ModeRead))
        return 0;
    uint64_t size = 0;
    if (file.GetSize(&size))
        return 0;
    // Reads exactly n bytes at offset. A failed seek, a failed read, or a short read all give
    // false.
    trelReadAt readAt = [&](uint64_t offset, size_t n, std::string& out) {
        out.assign(n, '\0');
        size_t got = 0;
        if (file.Seek(static_cast<int64_t>(offset), SEEK_SET) || file.Read(out.data(), n, &got) || got != n)
            return false;
        return true;
    };
    std::string picture;
    if (!trel_ReadDwgPreview(readAt, size, picture))
        return 0;
    // kind is set only on success. On failure the caller's value, NONE from Search, is left as it
    // was.
    kind = TREL_PREVIEW_DIB;
    buffer.assign(picture.begin(), picture.end());
    return static_cast<int32_t>(buffer.size());
}
