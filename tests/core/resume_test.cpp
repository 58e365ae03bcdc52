// A handheld resumed after it was closed while standing by with an alarm set:
// it starts in standby from the clocks it was closed with, and the time it was
// closed is run through as after a stall, so that an alarm due in it went off
// at its own moment. The wall clock is a stand-in: nothing really waits.
#include "host_clock.hpp"

#include "host/machine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::uint64_t kS = 1000000;
constexpr std::int64_t kClosedAtRtc = 1797489000ll * 1000000; // 2026-12-17 06:30:00, as local time

struct Resumed {
    std::uint64_t wentOff = 0; // alarms that went off
    std::int64_t wentOffRtcUs = 0, rtcAtStart = 0;
    std::uint64_t lateUs = 0;
    hh::Power powerAtStart = hh::Power::On, powerAtEnd = hh::Power::On;
    std::uint32_t counterAtStart = 0;
    std::optional<std::uint32_t> armedAtStart;
};

// Closed with the alarm alarmInS seconds on, for closedS seconds; runs 10 s
// past the time it was closed.
Resumed resume(double alarmInS, double closedS) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("resume_test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "ms0");
    std::filesystem::create_directories(dir / "flash0");
    hh::MachineConfig config;
    config.ms0 = dir / "ms0";
    config.flash0 = dir / "flash0";
    config.launch = "";
    config.systemMenu = false;
    config.virtualTime = false;
    const std::uint32_t counter = 1000000;
    config.resume = hh::Resume{kClosedAtRtc, counter, counter + static_cast<std::uint32_t>(alarmInS * 2),
                               static_cast<std::uint64_t>(closedS * kS)};
    config.untilSeconds = closedS + 10;
    Resumed r;
    {
        hh::Machine m(config);
        m.setWallClock(std::make_shared<hh::test::HostClock>());
        m.at(1, [&](hh::Machine &mm) {
            r.powerAtStart = mm.power();
            r.counterAtStart = mm.sysconCounter();
            r.armedAtStart = mm.armedAlarm();
            r.rtcAtStart = mm.resumePoint().rtcUs;
        });
        m.run();
        r.wentOff = m.alarmRing().count;
        r.wentOffRtcUs = m.alarmRing().wentOffRtcUs;
        r.lateUs = m.alarmRing().lateUs;
        r.powerAtEnd = m.power();
    }
    std::filesystem::remove_all(dir);
    return r;
}

TEST(Resume, StartsInStandbyAndCatchesUpTheTimeItWasClosed) {
    struct Case {
        const char *what;
        double alarmInS, closedS;
        bool wentOff;
    } cases[] = {
        {"alarm due while closed", 3600, 8 * 3600, true},
        {"alarm due after the start", 9 * 3600, 8 * 3600, false},
        {"alarm due just after closing", 60, 3600, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Resumed r = resume(c.alarmInS, c.closedS);
        EXPECT_EQ(r.powerAtStart, hh::Power::Standby) << "a resumed handheld starts off";
        EXPECT_EQ(r.counterAtStart, 1000000u) << "the counter goes on from where it was";
        EXPECT_EQ(r.rtcAtStart, kClosedAtRtc + 1) << "and the device's clock";
        ASSERT_TRUE(r.armedAtStart.has_value());
        EXPECT_EQ(*r.armedAtStart, 1000000u + static_cast<std::uint32_t>(c.alarmInS * 2));
        EXPECT_EQ(r.wentOff, c.wentOff ? 1u : 0u);
        if (c.wentOff) {
            EXPECT_EQ(r.wentOffRtcUs, kClosedAtRtc + static_cast<std::int64_t>(c.alarmInS * kS))
                << "the alarm went off at its own moment of the device's clock";
            EXPECT_NEAR(static_cast<double>(r.lateUs), (c.closedS - c.alarmInS) * kS, 1.0 * kS)
                << "as late as the time it was closed after it";
            EXPECT_EQ(r.powerAtEnd, hh::Power::On);
        } else
            EXPECT_EQ(r.powerAtEnd, hh::Power::Standby);
    }
}

} // namespace
