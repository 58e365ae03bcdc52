// The controller: the buttons the front ends hold, and one sample of them
// latched at every vertical blank.
#pragma once
#include "../include/psptypes.h"

#include <cstdint>
#include <vector>

namespace hh {

struct Ctrl {
    std::uint32_t held = 0;    // as the front ends set them
    std::uint32_t pressed = 0; // pressed since the last sample, held or already released
    std::uint32_t latched = 0; // the sample of the last vblank
    std::uint64_t latchedAt = 0;
    int cycle = 0, mode = 0;     // sampling settings as programs set them
    std::vector<SceUID> waiters; // threads waiting for the next sample

    // A press lasts until a sample has taken it, as the device's latch holds
    // it: a button pressed and released between two samples is in the next
    // one, once. A button set again while held is no new press.
    void set(std::uint32_t buttons) {
        pressed |= buttons & ~held;
        held = buttons;
    }
    void latch(std::uint64_t nowUs) {
        latched = held | pressed, latchedAt = nowUs;
        pressed = 0;
    }
    // Presses made while the device was off are no program's to see.
    void forgetPresses() { pressed = 0; }
};

} // namespace hh
