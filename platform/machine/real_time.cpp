// Real time: the device clock held to the wall clock, times the speed.
#include "machine_impl.hpp"

#include <cmath>
#include <cstdio>

namespace hh {

std::uint64_t Machine::Impl::wallTime() const {
    double us = static_cast<double>(kernel.wall->nowUs() - wallBase) * kernel.speed;
    return virtBase + static_cast<std::uint64_t>(us);
}

// Behind by more than this, the host has dropped frames; by more than a
// second, it stalled.
static const std::uint64_t kDroppedFramesUs = 2 * 1001000 / 60;
static const std::uint64_t kStallUs = 1000000;

void Machine::Impl::followWallClock(std::unique_lock<std::mutex> &lock) {
    std::uint64_t wall = wallTime();
    std::uint64_t next = kernel.nextEventTime(power == Power::On);
    std::uint64_t behind = next < wall ? wall - next : 0;
    measureSpeed(wall, behind);
    if (behind > kStallUs) {
        // What was queued plays out; the rest of the stall is silence, handed
        // on as a gap after it rather than mixed sample by sample.
        bool on = power == Power::On;
        audio.advance(std::min(wall, std::max(kernel.now, audio.deviceTimeOf(audio.queuedEnd()))), on);
        deliverToFrontEnds(lock);
        audio.skipSilence(wall, on);
    }
    catchUpTo = wall;
    while (!stopping && kernel.nextEventTime(power == Power::On) <= wall)
        kernel.fireNextEvent(lock, power == Power::On, wall);
    catchUpTo = 0;
    if (!stopping) kernel.advanceTo(wall);
}

void Machine::Impl::measureSpeed(std::uint64_t wall, std::uint64_t behind) {
    std::uint64_t wallNow = kernel.wall->nowUs();
    if (behind > static_cast<std::uint64_t>(250000 * kernel.speed)) {
        // A stall (a stopped process, a suspended machine) says nothing of the speed.
        speedWallFrom = wallNow;
        speedVirtFrom = wall;
        speedSkipped = 0;
        return;
    }
    if (behind > kDroppedFramesUs) speedSkipped += behind;
    std::uint64_t elapsed = wallNow - speedWallFrom;
    if (elapsed < 2000000) return;
    double reached = static_cast<double>(wall - speedVirtFrom - std::min(speedSkipped, wall - speedVirtFrom)) /
                     static_cast<double>(elapsed);
    if (reached < 0.9 * kernel.speed && !speedToldShort) {
        std::fprintf(stderr,
                     "handheld: --speed %g cannot be reached on this host: about %.3gx; the clock keeps to the "
                     "wall clock and frames are dropped\n",
                     kernel.speed, reached);
        speedToldShort = true;
    }
    speedWallFrom = wallNow;
    speedVirtFrom = wall;
    speedSkipped = 0;
}

void Machine::Impl::waitWallClock(std::unique_lock<std::mutex> &lock, std::uint64_t until) {
    // Rounded up, so that the wall clock has reached until when the wait ends.
    std::uint64_t due =
        wallBase + static_cast<std::uint64_t>(std::ceil(static_cast<double>(until - virtBase) / kernel.speed));
    lock.unlock();
    kernel.wall->sleepUntil(due);
    lock.lock();
}

} // namespace hh
