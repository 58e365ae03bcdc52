// The host's clock, for real time: microseconds on a monotonic clock, and a
// wait until one of them. Tests put in one of their own to make the host
// stall without sleeping (Machine::setWallClock).
#pragma once
#include <cstdint>

namespace hh {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::uint64_t nowUs() = 0;
    virtual void sleepUntil(std::uint64_t us) = 0;
};

} // namespace hh
