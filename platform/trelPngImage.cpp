/*
 * Decodes PNG bytes with libpng's simplified reader into BGRA, refusing empty or oversized images
 * before the pixel buffer is allocated, then blends each pixel over white into packed 3-byte BGR.
 */
#include "platform/trelPngImage.h"

#include <png.h>

#include <cstring>

bool trelPngImage::Decode(std::string_view png)
{
    // Cleared first so every false return leaves IsEmpty() true.
    m_width = m_height = 0;
    m_bgr.clear();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    m_width = image.width;
    m_height = image.height;
    m_bgr.resize(size_t(m_width) * m_height * 3);
    for (size_t i = 0, n = size_t(m_width) * m_height; i < n; ++i) {
        unsigned a = bgra[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            m_bgr[i * 3 + c] = static_cast<uint8_t>((bgra[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
    }
    return true;
}
