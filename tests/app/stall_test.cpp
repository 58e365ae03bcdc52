// Alarms on a host that stalls (a stopped process, a suspended laptop): the
// handheld runs the missed time through as on virtual time, so an alarm due
// during the stall went off at its time and is ringing when the host is back.
#include "handheld_test.hpp"
#include "host_clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

using namespace hh::test;

namespace {

// The window's sound device, as the machine sees it: the loudest sample it
// was given, by second of host time.
struct Ear : hh::FrontEnd {
    std::shared_ptr<HostClock> host;
    std::map<std::uint64_t, int> peakBySecond;
    bool live() const override { return true; }
    bool wantsPixels() const override { return false; }
    void audio(const std::int16_t *stereo, std::size_t n) override {
        int &peak = peakBySecond[host->since() / 1000000];
        for (std::size_t i = 0; i < 2 * n; i++) peak = std::max(peak, std::abs(static_cast<int>(stereo[i])));
    }
};

struct Night {
    const char *what;
    const char *script; // Alarm Setup opens at 06:29:10, CIRCLE arms it, then standby or sleep
};

// Powered on at 06:28:00 with the alarm set for 06:29:10 (70 s); the host
// stops from 40 s to 220 s. The sound is as on virtual time, and the window
// hears the alarm as soon as the host is back.
class AlarmThroughAStall : public ::testing::TestWithParam<Night> {};

TEST_P(AlarmThroughAStall, IsRingingWhenTheHostIsBack) {
    auto night = [&](std::shared_ptr<HostClock> host, Ear *ear) {
        Stick stick;
        Session::Options o;
        o.clock = "2026-12-17 06:28:00";
        o.until = 225;
        o.trace = false;
        if (host) o.speed = 1;
        Session run(stick, o);
        if (host) {
            run.machine().setWallClock(host);
            ear->host = host;
            run.machine().addFrontEnd(ear);
        }
        run.script(GetParam().script);
        EXPECT_EQ(run.run(), 0) << run.stderrText;
        return run.sound.spans(200, 1.0);
    };
    auto onVirtualTime = night(nullptr, nullptr);
    auto ring = std::find_if(onVirtualTime.begin(), onVirtualTime.end(), [](auto &span) { return span.first > 60; });
    ASSERT_NE(ring, onVirtualTime.end());
    EXPECT_GE(ring->first, 69.0) << "the alarm rings from 06:29:10 (the plugin from 7 s later)";
    EXPECT_LE(ring->first, 80.0);
    ASSERT_GE(onVirtualTime.back().second, 224.0) << "and rings on";

    auto host = std::make_shared<HostClock>();
    host->stallAt = HostClock::kStart + us(40);
    host->stallUs = us(180);
    Ear ear;
    EXPECT_EQ(night(host, &ear), onVirtualTime);
    for (std::uint64_t s = 41; s < 220; s++) EXPECT_EQ(ear.peakBySecond.count(s), 0u) << "played during the stall";
    EXPECT_GT(ear.peakBySecond[220], 1000) << "silent when the host came back";
}

INSTANTIATE_TEST_SUITE_P(Alarms, AlarmThroughAStall,
                         ::testing::Values(Night{"Standby", "10 press RTRIGGER\n13 press CIRCLE\n15 press SELECT\n"},
                                           Night{"Sleep", "10 press RTRIGGER\n13 press CIRCLE\n15 press START\n"}),
                         [](const ::testing::TestParamInfo<Night> &info) { return std::string(info.param.what); });

} // namespace
