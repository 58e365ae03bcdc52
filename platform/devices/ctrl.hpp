// The controller: the buttons the front ends hold, and one sample of them
// latched at every vertical blank.
#pragma once
#include "../include/psptypes.h"

#include <cstdint>
#include <vector>

namespace hh {

struct Ctrl {
    std::uint32_t held = 0;    // as the front ends set them
    std::uint32_t latched = 0; // the sample of the last vblank
    std::uint64_t latchedAt = 0;
    int cycle = 0, mode = 0;     // sampling settings as programs set them
    std::vector<SceUID> waiters; // threads waiting for the next sample

    void latch(std::uint64_t nowUs) { latched = held, latchedAt = nowUs; }
};

} // namespace hh
