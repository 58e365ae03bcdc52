// The physical floor of a frame: what any frame of the Time View must at least
// cost the host in memory traffic. It clears a 512 x 272 frame buffer of 32-bit
// pixels and copies a 480 x 272 opaque background into it, row by row; the flip
// that follows is the caller's. Benchmarks hold their figures against it, so
// that a figure reads the same on a faster or slower machine.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hh::bench {

constexpr int kFloorLine = 512, kFloorWidth = 480, kFloorHeight = 272;

inline void floorFrame(std::uint32_t *frame, const std::uint32_t *background, int backgroundStride) {
    std::fill_n(frame, static_cast<std::size_t>(kFloorLine) * kFloorHeight, 0u);
    for (int y = 0; y < kFloorHeight; y++)
        std::memcpy(frame + static_cast<std::size_t>(y) * kFloorLine,
                    background + static_cast<std::size_t>(y) * backgroundStride, kFloorWidth * 4);
}

} // namespace hh::bench
