// The host's own clock, the one real time follows: it counts the time the
// host spends suspended, and its local time is that of the time zone set now.
#include "machine/driver/host_wall_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::uint64_t bootUs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

// What the host clock is checked for in a process whose clocks differ as
// after a long suspend; its exit status.
enum Outcome { kCountsSuspend = 0, kReadsWithoutSuspend = 1, kWaitEndsEarly = 2, kNoNamespace = 77 };

// A host that was suspended for a long time: in a time namespace of its own,
// CLOCK_MONOTONIC runs kSuspendedS ahead of CLOCK_BOOTTIME, a difference that
// only one of the two clocks can show (a real suspend puts it the other way
// round). Returns the outcome seen in a process of that namespace, or nothing
// when the host offers no time namespace to an ordinary user.
std::optional<Outcome> afterALongSuspend() {
    static const long kSuspendedS = 1000000;
    pid_t child = fork();
    if (child == 0) {
        // Single-threaded here, as a new user namespace needs.
        if (unshare(CLONE_NEWUSER | CLONE_NEWTIME) != 0) _exit(kNoNamespace);
        FILE *offsets = std::fopen("/proc/self/timens_offsets", "w");
        if (!offsets || std::fprintf(offsets, "monotonic %ld 0\n", kSuspendedS) < 0 || std::fclose(offsets) != 0)
            _exit(kNoNamespace);
        pid_t inside = fork(); // the namespace's first process
        if (inside == 0) {
            hh::HostWallClock host;
            std::uint64_t before = bootUs();
            std::uint64_t now = host.nowUs();
            std::uint64_t after = bootUs();
            if (now < before || now > after) _exit(kReadsWithoutSuspend);
            const std::uint64_t due = now + 2000;
            host.sleepUntil(due);
            _exit(bootUs() >= due ? kCountsSuspend : kWaitEndsEarly);
        }
        int status = 0;
        if (inside < 0 || waitpid(inside, &status, 0) != inside || !WIFEXITED(status)) _exit(kNoNamespace);
        _exit(WEXITSTATUS(status));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    if (WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
    return static_cast<Outcome>(WEXITSTATUS(status));
}

// Sets TZ for the length of a test, and puts back what it was. It does not
// call tzset: the clock under test has to see the change itself.
class TimeZone {
public:
    TimeZone() {
        if (const char *tz = std::getenv("TZ")) saved_ = tz;
    }
    ~TimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void set(const char *zone) { setenv("TZ", zone, 1); }

private:
    std::optional<std::string> saved_;
};

// The local time of the zone set now at a UTC second, as µs since 1970 of that
// local time.
std::int64_t localSecondUs(std::time_t utc) {
    tzset();
    std::tm local{};
    localtime_r(&utc, &local);
    return (static_cast<std::int64_t>(utc) + local.tm_gmtoff) * 1000000;
}

} // namespace

// A night with the lid closed is a night on the device: the clock the
// handheld reads and waits on counts the suspend.
TEST(HostWallClock, CountsTheTimeTheHostSpendsSuspended) {
    std::optional<Outcome> outcome = afterALongSuspend();
    if (!outcome) GTEST_SKIP() << "this host gives no time namespace (unshare CLONE_NEWUSER|CLONE_NEWTIME failed)";
    EXPECT_EQ(*outcome, kCountsSuspend) << (*outcome == kReadsWithoutSuspend
                                                ? "the host clock read a clock that stops while the host is suspended"
                                            : *outcome == kWaitEndsEarly
                                                ? "a wait for the host clock ended before it: it waited on a clock "
                                                  "that stops while the host is suspended"
                                                : "the process that read the clock ended unexpectedly");
}

// The local time is the zone's, read again at each look, so that a zone
// changed while the handheld runs is followed. Each zone differs from the one
// before it.
TEST(HostWallClock, LocalTimeIsThatOfTheZoneSetNow) {
    const char *zones[] = {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kolkata", "UTC", "Pacific/Chatham"};
    TimeZone tz;
    hh::HostWallClock host;
    for (const char *zone : zones) {
        SCOPED_TRACE(zone);
        tz.set(zone);
        std::time_t before = std::time(nullptr);
        std::int64_t local = host.localUs();
        std::time_t after = std::time(nullptr);
        EXPECT_GE(local, localSecondUs(before));
        EXPECT_LT(local, localSecondUs(after) + 1000000);
    }
}

// A wake ends the wait going on, or, made before any, the next one: a post to
// the machine's inbox is never lost between two looks at it. The wait it ends
// is an hour long, so a wake that is lost fails the test by its time-out. A
// wake is taken once: the wait after it lasts until its time.
TEST(HostWallClock, AWakeEndsOneWaitMadeBeforeOrDuringIt) {
    hh::HostWallClock host;
    const std::uint64_t kHourUs = 3600000000;
    host.wake();
    host.sleepUntil(host.nowUs() + kHourUs);
    std::thread waker([&host] { host.wake(); });
    host.sleepUntil(host.nowUs() + kHourUs);
    waker.join();
    const std::uint64_t due = host.nowUs() + 2000;
    host.sleepUntil(due);
    EXPECT_GE(host.nowUs(), due) << "a wait after a wake ended before its time: the wake was taken twice";
}
