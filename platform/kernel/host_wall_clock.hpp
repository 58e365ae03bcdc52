// The host's own clock, the one real time follows unless a test puts in its
// own (host_wall_clock.cpp).
#pragma once
#include "../host/wall_clock.hpp"

namespace hh {

class HostWallClock : public WallClock {
public:
    std::uint64_t nowUs() override;
    void sleepUntil(std::uint64_t us) override;
    std::int64_t localUs() override;
};

} // namespace hh
