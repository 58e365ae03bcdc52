// The host's own clock, the one real time follows unless a test puts in its
// own (host_wall_clock.cpp).
#pragma once
#include "host/wall_clock.hpp"

namespace hh {

class HostWallClock : public WallClock {
public:
    HostWallClock();
    ~HostWallClock() override;
    HostWallClock(const HostWallClock &) = delete;
    HostWallClock &operator=(const HostWallClock &) = delete;

    std::uint64_t nowUs() override;
    void sleepUntil(std::uint64_t us) override;
    void wake() override;
    std::int64_t localUs() override;

private:
    // A wait is a poll on both: the timer armed for its end, the wake-up
    // counted by wake(). -1 when the host gave none: waits then cannot be
    // ended early.
    int timer_ = -1, wakeUp_ = -1;
};

} // namespace hh
