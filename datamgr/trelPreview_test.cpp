/*
 * Tests the preview readers on real files written to a temporary folder. The cases cover
 * PNG-to-DIB conversion with its white compositing, refusal of broken PNGs, and the order in which
 * compound-file streams, the summary thumbnail and a DWG section are tried. Further cases cover
 * configuration stream names supplied by a test provider, extraction with and without a window
 * together with the stored preview file, and reading while another reader holds the file open.
 * Compound files, property-set streams and hex strings come from test-support helpers.
 */
#include "datamgr/trelPreview.h"

#include "datamgr/trelStorageFile.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestZqProvider.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

namespace {

// A PNG of the RGBA pixels (rows from the top), made with libpng.
std::string MakePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed. The second writes into a
    // string of that size, and resize trims it to the size finally reported.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
}

std::string Counted(std::string_view picture)
{
    uint32_t n = static_cast<uint32_t>(picture.size());
    // Four little-endian count bytes come before the picture, as trel_ReadCountedPreview expects:
    // Counted("DIB") is 03 00 00 00 followed by DIB.
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + std::string(picture);
}

class PreviewTest : public ::testing::Test {
protected:
    trelString Write(trelStringView name, const std::string& bytes)
    {
        trelString path = m_folder.Sub(name);
        EXPECT_EQ(trelFileSystem::WriteFile(path, bytes), 0u);
        return path;
    }
    trelTempFolder m_folder;
};

// 3 x 2 pixels: red, green, blue / white, transparent black, half-transparent red.
const std::vector<uint8_t> kPixels = {255, 0,   0,   255, 0, 255, 0, 255, 0,   0, 255, 255,
                                      255, 255, 255, 255, 0, 0,   0, 0,   255, 0, 0,   128};

TEST_F(PreviewTest, APngBecomesABottomUpDibOnWhite)
{
    trelPngImage image;
    ASSERT_TRUE(image.Decode(MakePng(3, 2, kPixels)));
    trelPreviewWindow window;
    std::vector<uint8_t> dib;
    int32_t count = 0;
    ASSERT_TRUE(trel_BitmapToDIB(image, &window, dib, count));
    // Header: 40, width 3, height 2, 1 plane, 24 bits, no compression, image
    // size 24, then zeros. Rows bottom-up (BGR), each padded to 12 bytes.
    // Half-transparent red: (255*128 + 255*127 + 127) / 255 = 255 for red,
    // (0 + 255*127 + 127) / 255 = 127 for green and blue.
    const std::string expected =
        trel_HexToBytes("28 00 00 00 03 00 00 00 02 00 00 00 01 00 18 00 00 00 00 00 18 00 00 00"
                        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                        "FF FF FF FF FF FF 7F 7F FF 00 00 00"
                        "00 00 FF 00 FF 00 FF 00 00 00 00 00");
    // Each row takes ((3 * 24 + 31) / 32) * 4 = 12 bytes, so the image is 24 bytes and the whole
    // DIB is 40 + 24 = 64.
    ASSERT_EQ(count, 64);
    EXPECT_EQ(trel_BytesToHex(std::string(dib.begin(), dib.end())), trel_BytesToHex(expected));
    // The straight blend of the half-transparent pixel, within one unit.
    EXPECT_NEAR(dib[40 + 6], 255 * (1 - 128 / 255.0), 1.0);
    // Without a window the conversion is refused.
    EXPECT_FALSE(trel_BitmapToDIB(image, nullptr, dib, count));
}

TEST_F(PreviewTest, HugeOrBrokenPngsAreNotDecoded)
{
    trelPngImage image;
    std::string png = MakePng(1, 1, {1, 2, 3, 4});
    EXPECT_FALSE(image.Decode(png.substr(0, png.size() / 2)));
    EXPECT_TRUE(image.IsEmpty());
    // Width 9000 in the header chunk (its checksum no longer fits: either
    // refusal is fine, no pixels are reserved).
    std::string wide = png;
    // Bytes 16 to 19 hold the IHDR width, big-endian, after the 8-byte signature and the chunk's
    // length and type.
    wide[16] = 0;
    wide[17] = 0;
    wide[18] = char(0x23);
    wide[19] = char(0x28);
    EXPECT_FALSE(image.Decode(wide));
}

TEST_F(PreviewTest, StreamsThumbnailAndDwgInTheirOrder)
{
    const std::string png = MakePng(3, 2, kPixels);
    const std::string thumb =
        trel_MakePropertySetStream(kFmtIdSummaryInformation, 1252, {{17, u"", trel_MakeClipboardValue(3, "WMF!")}});
    struct Case {
        const char* what;
        std::vector<std::pair<trelString, std::string>> streams;
        int32_t kind;
        std::string bytes;
    } cases[] = {
        {"PNG before counted", {{u"PreviewPNG", png}, {u"Preview", Counted("DIB")}}, 3, png},
        {"counted", {{u"Preview", Counted("DIB")}}, 1, "DIB"},
        {"negative count", {{u"Preview", trel_HexToBytes("FF FF FF FF 00")}}, 0, ""},
        {"count beyond the stream", {{u"Preview", trel_HexToBytes("10 00 00 00 41")}}, 0, ""},
        {"thumbnail only", {{TREL_STREAM_SUMMARY, thumb}}, 2, "WMF!"},
        {"nothing", {}, 0, ""},
    };
    // Each case writes a fresh compound file. Kind and count start at -1, so a reader that leaves
    // them unset fails; count must equal the length of the expected bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelString path = Write(u"a.mbfprt", trel_MakeCompoundFile(c.streams));
        int32_t kind = -1, count = -1;
        std::vector<uint8_t> buffer;
        trel_ReadPreview(path, u"", kind, count, buffer);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(count, static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.bytes);
        EXPECT_TRUE(trel_IsStorageFile(path));
    }

    // DWG: a metafile entry (code 3) before the bitmap entry (code 2).
    std::string dwg = "AC1018" + std::string(7, '\0') + trel_HexToBytes("20 00 00 00") + std::string(15, '\0');
    // The file so far is 32 bytes: AC1018, seven zeros up to byte 13, the offset 0x20 and fifteen
    // zeros, so the section starts here. It holds the sentinel, a zero size and 2 entries.
    dwg += trel_HexToBytes("1F 25 6D 07 D4 36 28 28 9D 57 CA 3F 9D 44 10 2B 00 00 00 00 02");
    // Entry one has code 3, start 0x47 = 71 and 2 bytes; entry two has code 2, start 0x49 = 73 and
    // 3 bytes. Because the code 3 entry is skipped, the result is BMP and not MM.
    dwg += trel_HexToBytes("03 47 00 00 00 02 00 00 00 02 49 00 00 00 03 00 00 00");
    // MM falls at bytes 71 and 72 and BMP at 73 to 75, which ends a 76-byte file.
    dwg += "MMBMP";
    trelString dwgPath = Write(u"a.dwg", dwg);
    int32_t kind = 0, count = 0;
    std::vector<uint8_t> buffer;
    trel_ReadPreview(dwgPath, u"", kind, count, buffer);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "BMP");
    EXPECT_FALSE(trel_IsStorageFile(dwgPath));

    trelString text = Write(u"a.txt", "plain text file");
    EXPECT_FALSE(trel_IsStorageFile(text));
    trelAutocadPreview reader;
    // A file without the version text yields no DWG bitmap, so the count is 0.
    EXPECT_EQ(reader.GetPreviewBitmap(text, buffer, kind), 0);
}

TEST_F(PreviewTest, ConfigurationsTakeTheirNamesFromTheLibrary)
{
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    const std::string png = MakePng(3, 2, kPixels);
    trelString part = Write(
        u"a.mbfprt", trel_MakeCompoundFile({{u"Cfg1PNG", png}, {u"Cfg2", Counted("DIB2")}, {u"PreviewPNG", png}}));
    auto& doc = provider.PutDocument(part);
    // The provider supplies a stream name per configuration. The PNG is found under that name with
    // PNG appended, the counted picture under the name itself.
    doc.AddConfiguration(u"One").previewStreamName = u"Cfg1";
    doc.AddConfiguration(u"Two").previewStreamName = u"Cfg2";
    int32_t kind = 0, count = 0;
    std::vector<uint8_t> buffer;
    trel_ReadPreview(part, u"One", kind, count, buffer);
    EXPECT_EQ(kind, 3);
    trel_ReadPreview(part, u"Two", kind, count, buffer);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "DIB2");
    // An unknown configuration gives kind 0; it does not fall back to the document's own
    // PreviewPNG.
    trel_ReadPreview(part, u"Missing", kind, count, buffer);
    EXPECT_EQ(kind, 0);
    // No CAD document type: kind 0 even with preview streams.
    trelString other = Write(u"a.bin", trel_MakeCompoundFile({{u"PreviewPNG", png}}));
    provider.PutDocument(other).AddConfiguration(u"One").previewStreamName = u"Preview";
    trel_ReadPreview(other, u"One", kind, count, buffer);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(provider.LiveObjects(), 0);
}

TEST_F(PreviewTest, ExtractWithoutAWindowGivesABitmapAndTheStoredFileHoldsMinusOne)
{
    trelString part = Write(u"a.mbfprt", trel_MakeCompoundFile({{u"PreviewPNG", MakePng(3, 2, kPixels)}}));
    int32_t kind = 0, count = -1;
    std::vector<uint8_t> buffer;
    std::unique_ptr<trelPngImage> bitmap;
    // Without a window the PNG is only decoded: the bitmap object holds it, the buffer stays empty
    // and count is 0.
    trel_ExtractPreview(part, u"", nullptr, kind, count, buffer, bitmap);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), 3u);
    trelString stored = m_folder.Sub(u"__TREL_PREVIEW_BITMAP");
    // Kind 3 with no bytes is stored as the count -1 alone.
    ASSERT_TRUE(trel_WriteStoredPreview(stored, kind, buffer));
    std::string bytes;
    ASSERT_EQ(trelFileSystem::ReadFile(stored, bytes), 0u);
    EXPECT_EQ(trel_BytesToHex(bytes), "FF FF FF FF");

    trelPreviewWindow window;
    // With a window the same PNG becomes the 64-byte DIB, and the bitmap object is reset.
    trel_ExtractPreview(part, u"", &window, kind, count, buffer, bitmap);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(count, 64);
    EXPECT_FALSE(bitmap);
    ASSERT_TRUE(trel_WriteStoredPreview(stored, kind, buffer));
    ASSERT_EQ(trelFileSystem::ReadFile(stored, bytes), 0u);
    EXPECT_EQ(bytes.substr(0, 4), trel_HexToBytes("40 00 00 00"));
    // The file holds 4 count bytes plus the 64-byte DIB.
    EXPECT_EQ(bytes.size(), 68u);
    // An undecodable PNG: kind 3 with an empty bitmap object.
    trelString broken = Write(u"b.mbfprt", trel_MakeCompoundFile({{u"PreviewPNG", "not a png"}}));
    // A PNG that does not decode still reports kind 3, with an empty bitmap object rather than
    // none.
    trel_ExtractPreview(broken, u"", &window, kind, count, buffer, bitmap);
    EXPECT_EQ(kind, 3);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->IsEmpty());
}

} // namespace

namespace {

// No test provider is installed here. A named configuration therefore finds no stream name and
// gives kind 0, while the empty configuration still reads the document's Preview stream.
TEST(trelPreviewUnavailable, WithoutTheLibraryAConfigurationHasNoPreviewButTheFileStillHasOne)
{
    trelTempFolder folder;
    trelString part = folder.Sub(u"a.mbfprt");
    ASSERT_EQ(trelFileSystem::WriteFile(part, trel_MakeCompoundFile({{u"Preview", Counted("DIB")}})), 0u);
    int32_t kind = -1, count = -1;
    std::vector<uint8_t> buffer;
    trel_ReadPreview(part, u"Default", kind, count, buffer);
    EXPECT_EQ(kind, 0);
    trel_ReadPreview(part, u"", kind, count, buffer);
    EXPECT_EQ(kind, 1);
}

} // namespace

TEST_F(PreviewTest, ThumbnailIsReadWhileAnotherReaderHoldsTheFile)
{
    // Two preview requests for one file at once: the thumbnail is read
    // shared, so the second reader gets it too and the file is not written.
    const std::string thumb =
        trel_MakePropertySetStream(kFmtIdSummaryInformation, 1252, {{17, u"", trel_MakeClipboardValue(3, "WMF!")}});
    const std::string bytes = trel_MakeCompoundFile({{TREL_STREAM_SUMMARY, thumb}});
    const trelString path = Write(u"held.mbfprt", bytes);
    trelStorageFile other;
    // This handle stays open during the read, so trel_ReadPreview has to open the file shared.
    ASSERT_TRUE(other.OpenForReading(path));
    int32_t kind = -1, count = -1;
    std::vector<uint8_t> buffer;
    trel_ReadPreview(path, u"", kind, count, buffer);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "WMF!");
    // A change made through a file opened for reading is never written.
    (void)other.SetCustomProperty(u"x", u"y"); // kept in memory only
    EXPECT_TRUE(other.Close());
    std::string after;
    ASSERT_EQ(trelFileSystem::ReadFile(path, after), 0u);
    // The file is byte for byte what was written, so neither the read nor the closed reading
    // handle changed it.
    EXPECT_EQ(after, bytes);
}
