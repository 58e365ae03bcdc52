// The host's own clock: CLOCK_BOOTTIME, which keeps counting while the host
// is suspended, so that a night with the lid closed is a night on the device.
#include "host_wall_clock.hpp"

#include <cerrno>
#include <ctime>

namespace hh {

static const std::uint64_t kUsPerS = 1000000;

std::uint64_t HostWallClock::nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * kUsPerS + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

void HostWallClock::sleepUntil(std::uint64_t us) {
    timespec due{static_cast<time_t>(us / kUsPerS), static_cast<long>(us % kUsPerS * 1000)};
    // Absolute, so that a wait across a suspend ends as soon as the host is back.
    while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &due, nullptr) == EINTR) {}
}

std::int64_t HostWallClock::localUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // tzset reads the zone again, so that a change of time zone (or of its
    // rules) is seen by a run that is going on.
    tzset();
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return (static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff) * static_cast<std::int64_t>(kUsPerS) +
           ts.tv_nsec / 1000;
}

} // namespace hh
