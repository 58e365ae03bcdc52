// The controller: the buttons the front ends hold, and samples of them taken
// at every vertical blank or at the cycle a program sets.
#pragma once
#include "psptypes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace hh {

struct Ctrl {
    // The controller keeps the last 64 samples.
    static constexpr int kKept = 64;
    struct Sample {
        std::uint32_t buttons = 0;
        std::uint64_t at = 0; // µs since the first power-on
    };

    std::uint32_t held = 0;    // as the front ends set them
    std::uint32_t pressed = 0; // pressed since the last sample, held or already released
    std::uint32_t latched = 0; // the latest sample
    std::uint64_t latchedAt = 0;
    std::array<Sample, kKept> samples{}; // a ring: sample n at n % kKept
    std::uint64_t taken = 0;             // samples taken since power-on
    std::uint64_t readUpTo = 0;          // samples a read has given or passed over
    int cycle = 0, mode = 0;             // sampling settings as programs set them
    std::uint64_t cycleEvent = 0;        // the kernel event of the next timed sample
    std::vector<SceUID> waiters;         // threads waiting for the next sample

    // A press lasts until a sample has taken it, the handheld's own choice (a
    // device's firmware makes a press from consecutive samples and keeps none
    // shorter than a sample): a button pressed and released between two
    // samples is in the next one, once. A button set again while held is no
    // new press.
    void set(std::uint32_t buttons) {
        pressed |= buttons & ~held;
        held = buttons;
    }
    void take(std::uint64_t nowUs) {
        latched = held | pressed, latchedAt = nowUs;
        samples[taken++ % kKept] = {latched, nowUs};
        pressed = 0;
    }
    // The vertical blank's sample, taken when no cycle of its own is set.
    void latch(std::uint64_t nowUs) {
        if (cycle == 0) take(nowUs);
    }
    // Samples not yet read, at most those kept.
    int unread() const { return static_cast<int>(std::min<std::uint64_t>(taken - readUpTo, kKept)); }
    // Presses made while the device was off are no program's to see.
    void forgetPresses() { pressed = 0; }
    // Standby: programs end, and the settings are the device's own again
    // (the timed samples' event goes with every other event of the CPU).
    void reset() {
        waiters.clear();
        cycle = mode = 0;
        cycleEvent = 0;
    }
};

} // namespace hh
