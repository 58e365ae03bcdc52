// The host's own clock: CLOCK_BOOTTIME, which keeps counting while the host
// is suspended, so that a night with the lid closed is a night on the device.
#include "host_wall_clock.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace hh {

static const std::uint64_t kUsPerS = 1000000;

HostWallClock::HostWallClock() {
    timer_ = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    wakeUp_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer_ < 0 || wakeUp_ < 0) {
        std::fprintf(stderr,
                     "handheld: cannot make the host clock's timer and wake-up (timerfd, eventfd): %s; a message "
                     "from another thread (a stop) waits for the next event. Raise the limit of open files "
                     "(ulimit -n) if it is reached\n",
                     std::strerror(errno));
        if (timer_ >= 0) close(timer_);
        if (wakeUp_ >= 0) close(wakeUp_);
        timer_ = wakeUp_ = -1;
    }
}

HostWallClock::~HostWallClock() {
    if (timer_ >= 0) close(timer_);
    if (wakeUp_ >= 0) close(wakeUp_);
}

std::uint64_t HostWallClock::nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * kUsPerS + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

void HostWallClock::sleepUntil(std::uint64_t us) {
    timespec due{static_cast<time_t>(us / kUsPerS), static_cast<long>(us % kUsPerS * 1000)};
    if (due.tv_sec == 0 && due.tv_nsec == 0) due.tv_nsec = 1; // a zero time would disarm the timer
    // Absolute, so that a wait across a suspend ends as soon as the host is back.
    itimerspec at{{0, 0}, due};
    if (timer_ < 0 || timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
        while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &due, nullptr) == EINTR) {}
        return;
    }
    pollfd fds[2] = {{timer_, POLLIN, 0}, {wakeUp_, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {}
    std::uint64_t count = 0;
    // Both are read, so that neither ends a later wait: the timer is armed
    // afresh, and a wake-up is taken once.
    if (fds[0].revents & POLLIN) (void)!read(timer_, &count, sizeof count);
    if (fds[1].revents & POLLIN) (void)!read(wakeUp_, &count, sizeof count);
}

void HostWallClock::wake() {
    if (wakeUp_ < 0) return;
    const std::uint64_t one = 1;
    (void)!write(wakeUp_, &one, sizeof one);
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
