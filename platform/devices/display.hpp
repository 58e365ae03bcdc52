// The display: 2 MiB of VRAM, the shown frame buffer and the vertical blank.
#pragma once
#include <cstdint>
#include <vector>

#include "psptypes.h"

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
    std::vector<SceUID> waiters; // threads waiting for the next vblank

    // The shown frame as 480 x 272 words 0xAABBGGRR (black when there is none);
    // rows [fromRow, toRow) of it alone, the rest of `out` left as it is.
    void toPixels(std::uint32_t *out, int fromRow = 0, int toRow = kHeight) const;
    // A number that changes whenever the shown picture does (other pixels, or
    // another format) and only then, so that a window converts and uploads a
    // frame only when it changed: one comparison of the shown rows with a copy
    // of them. Programs redraw every frame, mostly the same picture.
    std::uint64_t pictureGeneration();
    // The rows [changedFrom(), changedTo()) in which the picture of the last
    // new generation differs from the one before it (all, when the format or
    // the buffer's validity changed): only they need converting again.
    int changedFrom() const { return changedFrom_; }
    int changedTo() const { return changedTo_; }
    bool inVram(const void *p, std::size_t len) const;
    void reset();

private:
    std::vector<std::uint8_t> seenRows_; // the rows of the picture last numbered, packed
    int seenFormat_ = -1;                // its format; -1 none yet, -2 no valid buffer
    std::uint64_t generation_ = 0;
    int changedFrom_ = 0, changedTo_ = kHeight;
    int shownBytesPerPixel() const { return shown.format == 3 ? 4 : 2; }
    bool shownValid() const;
    void settleShown() const;
};

} // namespace hh
