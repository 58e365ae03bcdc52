// A colour made ready to blend over any destination at each of the 256
// coverages: the source's share of each channel (s * a + 127) and the
// destination's weight (255 - a) are worked out once, as four 16-bit lanes.
// Pixels then blend two at a time in the widest vectors the compiler gives,
// with exactly the result blendOver gives for each.
#pragma once
#include "surface.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace hh::libs {

static_assert(std::endian::native == std::endian::little, "a pixel's channels are read as bytes R, G, B, A");

class Paint {
public:
    std::uint32_t color() const { return color_; }

    void prepare(std::uint32_t color) {
        color_ = color;
        for (unsigned coverage = 0; coverage < 256; ++coverage) {
            const std::uint64_t a = ((color >> 24) * coverage + 127) / 255;
            std::uint64_t share = 0, keep = 0;
            for (int lane = 0; lane < 4; ++lane) {
                const std::uint64_t s = lane == 3 ? 255 : (color >> (8 * lane)) & 0xFF;
                share |= (s * a + 127) << (16 * lane);
                keep |= (255 - a) << (16 * lane);
            }
            share_[coverage] = share;
            keep_[coverage] = keep;
        }
    }

    // n pixels fully covered.
    void overRun(std::uint32_t *pixels, int n) const {
        const std::uint64_t keep = keep_[255];
        if (keep == kKeepAll) return; // a colour of alpha 0
        if (keep == 0) {
            std::fill(pixels, pixels + n, color_ | 0xFF000000u);
            return;
        }
        const Lanes share2 = pair(share_[255], share_[255]), keep2 = pair(keep, keep);
        int i = 0;
        for (; i + 2 <= n; i += 2) blendTwo(pixels + i, share2, keep2);
        if (i < n) pixels[i] = blendOver(pixels[i], color_, 255);
    }

    // n pixels, each at its own coverage.
    void overCoverage(std::uint32_t *pixels, const std::uint8_t *coverage, int n) const {
        int i = 0;
        for (; i + 2 <= n; i += 2)
            blendTwo(pixels + i, pair(share_[coverage[i]], share_[coverage[i + 1]]),
                     pair(keep_[coverage[i]], keep_[coverage[i + 1]]));
        if (i < n) pixels[i] = blendOver(pixels[i], color_, coverage[i]);
    }

private:
    // The four channels of two pixels, one 16-bit lane each.
    typedef std::uint16_t Lanes __attribute__((vector_size(16)));
    typedef std::uint8_t Bytes __attribute__((vector_size(8)));
    static constexpr std::uint64_t kKeepAll = 0x00FF00FF00FF00FFull;

    static Lanes pair(std::uint64_t first, std::uint64_t second) {
        const std::uint64_t both[2] = {first, second};
        Lanes lanes;
        std::memcpy(&lanes, both, sizeof lanes);
        return lanes;
    }

    // Per channel (share + d * keep) / 255, rounded down: at most 65152, so
    // (x + 1 + x / 256) / 256 is exact and stays within 16 bits.
    static void blendTwo(std::uint32_t *pixels, Lanes share, Lanes keep) {
        Bytes bytes;
        std::memcpy(&bytes, pixels, sizeof bytes);
        const Lanes x = share + __builtin_convertvector(bytes, Lanes) * keep;
        bytes = __builtin_convertvector((x + 1 + (x >> 8)) >> 8, Bytes);
        std::memcpy(pixels, &bytes, sizeof bytes);
    }

    std::uint32_t color_ = 0;
    std::array<std::uint64_t, 256> share_{}, keep_{};
};

// The last few colours a renderer drew with, made ready once each; a colour
// not among them takes the place of the oldest. Held by value: a miss
// allocates nothing.
class Paints {
public:
    const Paint &of(std::uint32_t color) {
        for (unsigned i = 0; i < ready_; ++i)
            if (slots_[i].color() == color) return slots_[i];
        Paint &paint = slots_[next_];
        next_ = (next_ + 1) % kSlots;
        ready_ = std::max(ready_, next_ == 0 ? kSlots : next_);
        paint.prepare(color);
        return paint;
    }

private:
    static constexpr unsigned kSlots = 16;
    std::array<Paint, kSlots> slots_{};
    unsigned next_ = 0, ready_ = 0;
};

} // namespace hh::libs
