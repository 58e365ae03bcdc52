// The real-time driver's pacing: virtual time paced by the wall clock, times
// the speed, the speed measured, and the host's local time followed.
#include "real_time.hpp"

#include "machine/board_record.hpp"
#include "constants.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hh {

using namespace real_time;

RealTime::RealTime(Board &board) : b_(board) {}

std::uint64_t RealTime::wallTimeAt(std::uint64_t hostUs) const {
    std::uint64_t start = virtBase_ + closedLead_;
    if (hostUs <= wallBase_) return start;
    return start + static_cast<std::uint64_t>(static_cast<double>(hostUs - wallBase_) * speed);
}

// The first host time at which the wall clock has reached deviceUs, so that
// a wait for an event ends where the core, run up to the wall clock, fires it:
// the quotient rounded up may still map back below it (at a speed of 0.7,
// say), or above the host time before.
std::uint64_t RealTime::hostTimeOf(std::uint64_t deviceUs) const {
    std::uint64_t start = virtBase_ + closedLead_;
    if (deviceUs <= start) return wallBase_;
    std::uint64_t host =
        wallBase_ + static_cast<std::uint64_t>(std::ceil(static_cast<double>(deviceUs - start) / speed));
    while (wallTimeAt(host) < deviceUs) host++;
    while (host > wallBase_ && wallTimeAt(host - 1) >= deviceUs) host--;
    return host;
}

std::uint64_t RealTime::behindUs() const {
    const std::uint64_t now = b_.kernel.now;
    if (!on || wall_ <= now) return 0;
    return static_cast<std::uint64_t>(static_cast<double>(wall_ - now) / speed);
}

void RealTime::start() {
    const MachineConfig &config = b_.config;
    hostNow_ = wallBase_ = clock->nowUs();
    if (!config.resume && !config.clock) b_.syscon.setClock(clock->localUs());
    // Resumed, the time since the handheld was closed is the wall clock's
    // lead, run through as after a stall.
    if (config.resume && on)
        closedLead_ = static_cast<std::uint64_t>(static_cast<double>(config.resume->closedUs) * speed);
    virtBase_ = b_.kernel.now;
    wall_ = virtBase_ + closedLead_;
    speedHostFrom_ = hostTimeCheckedAt_ = liveFrameAt_ = polledAt_ = wallBase_;
    speedVirtFrom_ = virtBase_;
}

void RealTime::look() {
    std::uint64_t host = clock->nowUs();
    if (host > hostNow_ + kStallUs) {
        speedHostFrom_ = host;
        speedVirtFrom_ = b_.kernel.now;
    }
    hostNow_ = std::max(hostNow_, host);
    wall_ = std::max(wall_, wallTimeAt(hostNow_));
    measureSpeed();
    followHostTime();
}

void RealTime::measureSpeed() {
    if (hostNow_ < speedHostFrom_ + kSpeedWindowUs) return;
    const std::uint64_t now = b_.kernel.now;
    double reached = static_cast<double>(now - speedVirtFrom_) / static_cast<double>(hostNow_ - speedHostFrom_);
    if (reached < kSpeedShortShare * speed && !speedToldShort_) {
        std::fprintf(stderr,
                     "handheld: --speed %g cannot be reached on this host: about %.3gx; the handheld runs as fast "
                     "as it can and its clock falls behind the wall clock\n",
                     speed, reached);
        speedToldShort_ = true;
    }
    speedHostFrom_ = hostNow_;
    speedVirtFrom_ = now;
}

// Without a clock given, at speed 1, the device's clock is the host's local
// time. When that moves against the host clock followed (a time zone or
// daylight-saving change, the host's clock set), the device's clock is set as
// its user would set it: the RTC takes the new time, the system controller's
// counter runs on.
void RealTime::followHostTime() {
    if (b_.config.clock || speed != 1.0 || hostNow_ < hostTimeCheckedAt_ + kHostTimeCheckUs) return;
    hostTimeCheckedAt_ = hostNow_;
    Syscon &syscon = b_.syscon;
    const std::uint64_t now = b_.kernel.now;
    std::int64_t local = clock->localUs();
    std::int64_t drift = local - syscon.rtcAt(wall_);
    if (std::llabs(drift) > kClockSetUs) syscon.setRtc(now, syscon.rtcAt(now) + drift);
}

void RealTime::waitFor(std::uint64_t t) {
    // A whole wait ends at the first host time at which the wall clock has
    // reached t; a post to the inbox ends it early (WallClock::wake).
    clock->sleepUntil(hostTimeOf(t));
}

void RealTime::idle() { clock->sleepUntil(hostNow_ + kIdleWaitUs); }

} // namespace hh
