// Power: sleep and standby, and the system controller's alarm that ends them.
#include "handheld_test.hpp"

#include "pspdisplay.h"
#include "psppower.h"
#include "pspsyscon.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

using namespace hh::test;

namespace {
Session::Options options(double until, bool menu) {
    Session::Options o;
    o.boot = true;
    o.menu = menu;
    o.until = until;
    return o;
}
// Arms the alarm `seconds` ahead from a kernel-mode thread, then requests a power state.
int armAndRequest(double seconds, bool standby) {
    u32 now = 0;
    sceSysconReadClock(&now);
    sceSysconWriteAlarm(now + static_cast<u32>(2 * seconds));
    return standby ? scePowerRequestStandby() : scePowerRequestSuspend();
}
} // namespace

TEST(Power, AlarmWakesTheDeviceFromSleepWhereItStopped) {
    Stick stick(false);
    Session run(stick, options(3602.5, false));
    SceInt64 cpuAfter = -1;
    std::uint64_t nowAfter = 0;
    std::vector<std::pair<double, hh::Power>> states;
    for (double t : {1.0, 3600.0, 3601.5, 3602.0})
        run.at(t, [&states, t](hh::Machine &m) { states.push_back({t, m.power()}); });
    run.spawn(
        "sleeper", 0x20,
        [&] {
            sceKernelDelayThread(500000);
            armAndRequest(3600, false);    // at 0.5 s: alarm at 3600.5 s
            sceKernelDelayThread(1000000); // goes to sleep inside this wait
            cpuAfter = sceKernelGetSystemTimeWide();
            nowAfter = hh::Machine::current()->nowUs();
            return 0;
        },
        false);
    EXPECT_EQ(run.run(), 0);
    // The wait resumes after the wake: 0.5 s + 1 s of system time, at 3600.5 + 1 s of clock time.
    EXPECT_EQ(cpuAfter, 1500000);
    EXPECT_EQ(nowAfter, 3601500000u);
    EXPECT_EQ(
        states,
        (std::vector<std::pair<double, hh::Power>>{
            {1.0, hh::Power::Asleep}, {3600.0, hh::Power::Asleep}, {3601.5, hh::Power::On}, {3602.0, hh::Power::On}}));
}

TEST(Power, AlarmSwitchesTheDeviceOnFromStandbyAndItBootsAfresh) {
    Stick stick(false);
    Session run(stick, options(8 * 3600 + 60, true));
    std::vector<std::pair<double, hh::Power>> states;
    for (double t : {10.0, 8 * 3600.0 + 0.9, 8 * 3600.0 + 1.1})
        run.at(t, [&states, t](hh::Machine &m) { states.push_back({t, m.power()}); });
    bool ranOn = false;
    run.spawn(
        "stander", 0x20,
        [&] {
            armAndRequest(8 * 3600 + 1, true);
            sceKernelDelayThread(1000000);
            ranOn = true; // never: standby ends every thread
            return 0;
        },
        false);
    EXPECT_EQ(run.run(), 0);
    EXPECT_FALSE(ranOn);
    EXPECT_EQ(states, (std::vector<std::pair<double, hh::Power>>{{10.0, hh::Power::Standby},
                                                                 {8 * 3600.0 + 0.9, hh::Power::Standby},
                                                                 {8 * 3600.0 + 1.1, hh::Power::On}}));
    // The fresh boot brought the system menu up at the alarm.
    auto inits = run.calls("pspDebugScreenInit");
    ASSERT_FALSE(inits.empty());
    EXPECT_EQ(inits.back().t, 8 * 3600 * 1000000ull + 1000000);
}

TEST(Power, PowerSwitchSleepsAndWakesTheDevice) {
    Stick stick(false);
    Session run(stick, options(30, false));
    std::vector<SceInt64> frames;
    run.spawn("frames", 0x20, [&] {
        for (;;) {
            sceDisplayWaitVblankStart();
            frames.push_back(sceKernelGetSystemTimeWide());
        }
        return 0;
    });
    run.script("1 power\n11 power\n");
    EXPECT_EQ(run.run(), 0);
    // No frame while asleep: system time stood still for 10 s.
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 1; i < frames.size(); i++) EXPECT_LT(frames[i] - frames[i - 1], 17000) << i;
    EXPECT_NEAR(static_cast<double>(frames.back()), 20e6, 17000);
}

TEST(Power, KernelOnlyCallsRefuseUserMode) {
    Stick stick(false);
    Session run(stick, options(1, false));
    int user = 0, kernel = 0;
    // The same read from a user-mode and a kernel-mode thread.
    auto readClockOn = [&run](const char *name, bool userMode, int &result) {
        run.spawn(
            name, 0x20,
            [&result] {
                u32 c = 0;
                result = sceSysconReadClock(&c);
                return 0;
            },
            userMode);
    };
    readClockOn("user", true, user);
    readClockOn("kernel", false, kernel);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(user, (int)0x80020149);
    EXPECT_EQ(kernel, 0);
}
