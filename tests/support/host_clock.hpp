// A stand-in for the host's clock, for tests of real time: nothing really
// waits. A wait ends exactly when asked, except the one that passes stallAt,
// which ends stallUs late (a stopped process, a suspended host); each reading
// may cost the host readCostUs. Its local time starts at localStart and moves
// with it, plus the shifts (a time zone or daylight-saving change, the clock
// set) from their moments on. Since nothing else moves this clock, a machine
// that keeps asking to sleep to a time already reached would spin for ever:
// that fails the test, and the clock then steps on so that the run still ends.
#pragma once
#include "host/wall_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hh::test {

class HostClock : public WallClock {
public:
    static constexpr std::uint64_t kStart = 1000000000; // any value: only differences count
    static constexpr int kMaxStuckSleeps = 100;
    std::uint64_t t = kStart, stallAt = UINT64_MAX, stallUs = 0, readCostUs = 0;
    int stuckSleeps = 0;
    bool toldStuck = false;
    std::int64_t localStart = 0;
    std::vector<std::pair<std::uint64_t, std::int64_t>> shifts; // {host time, µs added to local time}

    std::uint64_t nowUs() override { return t += readCostUs; }
    void sleepUntil(std::uint64_t us) override {
        if (us > t) {
            t = us;
            stuckSleeps = 0;
        } else if (++stuckSleeps >= kMaxStuckSleeps) {
            if (!toldStuck)
                ADD_FAILURE() << "the machine asked " << kMaxStuckSleeps << " times in a row to sleep until "
                              << us - kStart << " us, a time the wall clock had reached (" << t - kStart
                              << " us): its wait ends short of the event it waits for";
            toldStuck = true;
            t++;
        }
        if (t >= stallAt) {
            t += stallUs;
            stallAt = UINT64_MAX;
        }
    }
    std::int64_t localUs() override {
        std::int64_t local = localStart + static_cast<std::int64_t>(t - kStart);
        for (auto &[at, shift] : shifts)
            if (t >= at) local += shift;
        return local;
    }
    // Seconds of host time since the start.
    double seconds() const { return static_cast<double>(t - kStart) / 1e6; }
    std::uint64_t since() const { return t - kStart; }
};

} // namespace hh::test
