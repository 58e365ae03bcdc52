// The host's clock, for real time: microseconds on a clock that counts while
// the host is suspended, a wait until one of them that another thread can end,
// and the host's local time.
// Tests put in one of their own to make the host stall without sleeping, or
// change its time (Machine::setWallClock).
#pragma once
#include <cstdint>

namespace hh {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::uint64_t nowUs() = 0;
    // Waits until us, or until wake() ends the wait.
    virtual void sleepUntil(std::uint64_t us) = 0;
    // From any thread: ends the wait going on at once, or, when none is, the
    // next one (a wake is never lost). The machine's inbox calls it at every
    // post. A clock on which nothing really waits may ignore it.
    virtual void wake() {}
    // The host's local time now (its time zone and daylight saving applied),
    // as µs since 1970-01-01 00:00 of that local time.
    virtual std::int64_t localUs() = 0;
};

} // namespace hh
