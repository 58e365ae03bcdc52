// A 32-bit drawing target (0xAABBGGRR words) and the blending shared by the
// graphics helper and the text renderer.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hh::libs {

struct Surface {
    std::uint32_t *pixels = nullptr;
    int width = 0;  // visible pixels per row
    int height = 0; // rows
    int stride = 0; // words from one row to the next
};

namespace detail {
// Each of two 16-bit lanes (at most 65152) divided by 255, rounded down.
inline std::uint32_t div255Lanes(std::uint32_t y) {
    return ((y + 0x00010001u + ((y >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}
} // namespace detail

// Source-over blending of `src` onto `dst`, with src's own alpha scaled by
// `coverage` (0..255). Per channel (s * a + d * (255 - a) + 127) / 255, and for
// alpha a + (dA * (255 - a) + 127) / 255, which is the same sum with s = 255;
// two channels at a time.
inline std::uint32_t blendOver(std::uint32_t dst, std::uint32_t src, unsigned coverage = 255) {
    unsigned a = (src >> 24) * coverage;
    a = (a + 127) / 255;
    if (a == 0) return dst;
    const std::uint32_t s = src | 0xFF000000u;
    if (a == 255) return s;
    const std::uint32_t inv = 255 - a;
    const std::uint32_t rb = (s & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * inv + 0x007F007Fu;
    const std::uint32_t ga = ((s >> 8) & 0x00FF00FFu) * a + ((dst >> 8) & 0x00FF00FFu) * inv + 0x007F007Fu;
    return detail::div255Lanes(rb) | detail::div255Lanes(ga) << 8;
}

// Fills the surface's visible pixels with color: the first row word by word,
// the others as copies of it.
inline void fill(const Surface &surface, std::uint32_t color) {
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0) return;
    std::uint32_t *first = surface.pixels;
    std::fill(first, first + surface.width, color);
    const std::size_t rowBytes = static_cast<std::size_t>(surface.width) * sizeof(std::uint32_t);
    for (int y = 1; y < surface.height; ++y)
        std::memcpy(surface.pixels + static_cast<std::ptrdiff_t>(y) * surface.stride, first, rowBytes);
}

} // namespace hh::libs
