// A 32-bit drawing target (0xAABBGGRR words) and the blending shared by the
// graphics helper and the text renderer.
#pragma once
#include <cstdint>

namespace hh::libs {

struct Surface {
    std::uint32_t *pixels = nullptr;
    int width = 0;   // visible pixels per row
    int height = 0;  // rows
    int stride = 0;  // words from one row to the next
};

// Source-over blending of `src` onto `dst`, with src's own alpha scaled by
// `coverage` (0..255).
inline std::uint32_t blendOver(std::uint32_t dst, std::uint32_t src, unsigned coverage = 255) {
    unsigned a = (src >> 24) * coverage;
    a = (a + 127) / 255;
    if (a == 0)
        return dst;
    if (a == 255)
        return src | 0xFF000000u;
    const unsigned inv = 255 - a;
    auto mix = [&](int shift) {
        const unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return ((s * a + d * inv + 127) / 255) << shift;
    };
    const unsigned outA = a + ((dst >> 24) * inv + 127) / 255;
    return mix(0) | mix(8) | mix(16) | (outA << 24);
}

} // namespace hh::libs
