// Real time: virtual time paced by the wall clock, times the speed, and the
// host's local time followed.
#include "machine_impl.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hh {

// A look at the host clock this long after the one before means the host
// stalled (a stopped process, a suspended machine): that stretch says nothing
// of the speed it can reach.
static const std::uint64_t kStallUs = 250000;
// The speed reached is measured over this much host time.
static const std::uint64_t kSpeedWindowUs = 2000000;
// The host's local time is compared with the device's this often, and a
// difference larger than this is the host's clock being set.
static const std::uint64_t kHostTimeCheckUs = 1000000;
static const std::int64_t kClockSetUs = 50000;

std::uint64_t Machine::Impl::wallTimeAt(std::uint64_t hostUs) const {
    std::uint64_t start = virtBase + closedLead;
    if (hostUs <= wallBase) return start;
    return start + static_cast<std::uint64_t>(static_cast<double>(hostUs - wallBase) * kernel.speed);
}

std::uint64_t Machine::Impl::hostTimeOf(std::uint64_t deviceUs) const {
    std::uint64_t start = virtBase + closedLead;
    if (deviceUs <= start) return wallBase;
    return wallBase + static_cast<std::uint64_t>(std::ceil(static_cast<double>(deviceUs - start) / kernel.speed));
}

std::uint64_t Machine::Impl::behindUs() const {
    if (kernel.virtualTime || wall <= kernel.now) return 0;
    return static_cast<std::uint64_t>(static_cast<double>(wall - kernel.now) / kernel.speed);
}

void Machine::Impl::startClock() {
    hostNow = wallBase = kernel.wall->nowUs();
    if (config.resume)
        resumeClocks();
    else if (!config.clock)
        syscon.setClock(kernel.wall->localUs());
    virtBase = kernel.now;
    wall = virtBase + closedLead;
    speedHostFrom = hostTimeCheckedAt = liveFrameAt = polledAt = wallBase;
    speedVirtFrom = virtBase;
}

// The clocks as they were when the handheld was closed; the time since then
// is the wall clock's lead, run through as after a stall.
void Machine::Impl::resumeClocks() {
    const Resume &r = *config.resume;
    syscon.setRtc(kernel.now, r.rtcUs);
    syscon.base = r.counter - static_cast<std::uint32_t>(kernel.now / 500000);
    // An alarm at or behind the counter went off before it was closed.
    if (r.alarm && static_cast<std::int32_t>(*r.alarm - r.counter) > 0) syscon.arm(kernel, *r.alarm);
    if (!kernel.virtualTime) closedLead = static_cast<std::uint64_t>(static_cast<double>(r.closedUs) * kernel.speed);
}

void Machine::Impl::lookAtWallClock() {
    std::uint64_t host = kernel.wall->nowUs();
    if (host > hostNow + kStallUs) {
        speedHostFrom = host;
        speedVirtFrom = kernel.now;
    }
    hostNow = std::max(hostNow, host);
    wall = std::max(wall, wallTimeAt(hostNow));
    measureSpeed();
    followHostTime();
}

void Machine::Impl::measureSpeed() {
    if (hostNow < speedHostFrom + kSpeedWindowUs) return;
    double reached = static_cast<double>(kernel.now - speedVirtFrom) / static_cast<double>(hostNow - speedHostFrom);
    if (reached < 0.9 * kernel.speed && !speedToldShort) {
        std::fprintf(stderr,
                     "handheld: --speed %g cannot be reached on this host: about %.3gx; the handheld runs as fast "
                     "as it can and its clock falls behind the wall clock\n",
                     kernel.speed, reached);
        speedToldShort = true;
    }
    speedHostFrom = hostNow;
    speedVirtFrom = kernel.now;
}

// Without a clock given, at speed 1, the device's clock is the host's local
// time. When that moves against the host clock followed (a time zone or
// daylight-saving change, the host's clock set), the device's clock is set as
// its user would set it: the RTC takes the new time, the system controller's
// counter runs on.
void Machine::Impl::followHostTime() {
    if (config.clock || kernel.speed != 1.0 || hostNow < hostTimeCheckedAt + kHostTimeCheckUs) return;
    hostTimeCheckedAt = hostNow;
    std::int64_t local = kernel.wall->localUs();
    std::int64_t drift = local - syscon.rtcAt(wall);
    if (std::llabs(drift) > kClockSetUs) syscon.setRtc(kernel.now, syscon.rtcAt(kernel.now) + drift);
}

void Machine::Impl::waitWallClock(std::uint64_t until) {
    // Rounded up, so that the wall clock has reached until when a whole wait
    // ends; a post to the inbox ends it early (WallClock::wake).
    kernel.wall->sleepUntil(hostTimeOf(until));
}

} // namespace hh
