// The display: 2 MiB of VRAM, the shown frame buffer and the vertical blank.
#pragma once
#include <cstdint>
#include <vector>

#include "../include/psptypes.h"

namespace hh {

struct Display {
    static constexpr std::size_t kVramSize = 2 * 1024 * 1024;
    static constexpr int kWidth = 480, kHeight = 272;

    Display();
    ~Display();
    std::uint8_t *vram;

    struct Buffer {
        void *top = nullptr;
        int width = 512;
        int format = 3;
    };
    Buffer shown;
    Buffer pending;
    bool hasPending = false;

    // Vblank n falls at cpu time anchor + n * 1001/60000 s.
    std::uint64_t anchorCpu = 0;
    std::uint64_t vcount = 0;
    std::uint64_t vblankTimeCpu(std::uint64_t n) const { return anchorCpu + (n * 1001000000ull) / 60000ull; }
    std::vector<SceUID> waiters;  // threads waiting for the next vblank
    std::vector<SceUID> ctrlWaiters; // threads waiting for the next controller sample

    // The shown frame as 480 x 272 words 0xAABBGGRR (black when there is none).
    void toPixels(std::uint32_t *out) const;
    bool inVram(const void *p, std::size_t len) const;
    void reset();
};

} // namespace hh
