#pragma once
// A picture decoded from PNG bytes (libpng's simplified API), composited
// onto opaque white: each colour c with alpha a becomes
// (c * a + 255 * (255 - a) + 127) / 255. The bitmap object of the previews.
//
// Images wider or taller than kMaxSide are not decoded, so a hostile file
// cannot make the server reserve more than 8192 x 8192 pixels.
#include <cstdint>
#include <string_view>
#include <vector>

class trelPngImage {
public:
    static constexpr uint32_t kMaxSide = 8192;

    // False (and an empty image) when the bytes are no PNG that can be
    // decoded within the limits.
    bool Decode(std::string_view png);

    bool IsEmpty() const { return m_width == 0 || m_height == 0; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    // Blue, green, red of each pixel, rows from the top, no padding.
    const std::vector<uint8_t>& GetBgr() const { return m_bgr; }

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_bgr;
};
