// The kernel alarm library as programs use it: loaded from the memory stick,
// its three calls found through the loader's export table and made from a
// thread of the program's mode; the alarm it arms wakes a sleeping handheld.
#include "handheld_test.hpp"

#include "noxmod.h"
#include "psperror.h"
#include "psppower.h"
#include "pspsdk.h"
#include "pspsyscon.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

using namespace hh::test;

namespace {

struct Calls {
    int (*readClock)() = nullptr;
    int (*writeAlarm)(int) = nullptr;
    int (*standby)() = nullptr;
};

Calls findCalls(hh::Machine &m) {
    Calls c;
    c.readClock = reinterpret_cast<int (*)()>(m.exportedFunction(NOXMOD_LIBRARY, "readClockQor"));
    c.writeAlarm = reinterpret_cast<int (*)(int)>(m.exportedFunction(NOXMOD_LIBRARY, "writeAlarmQor"));
    c.standby = reinterpret_cast<int (*)()>(m.exportedFunction(NOXMOD_LIBRARY, "standbyQor"));
    return c;
}

// What the probe thread saw, checked after the run.
struct Seen {
    SceUID module = 0;
    bool found = false;
    u32 counter0 = 0;           // the system controller's own reading
    int clock0 = 0, clock1 = 0; // readClockQor, then 1.5 s later
    int equal = 1, behind = 1;  // writeAlarmQor of the counter now, of 10 behind
    u32 alarmAfterRefusals = 0;
    int ahead = 1; // writeAlarmQor of 20 ahead (10 s)
    u32 alarmArmed = 0;
    int standby = 1;
    hh::Power powerAfterStandby = hh::Power::Standby;
    std::uint64_t sleptAtUs = 0, wokeAtUs = 0;
    int clockAfterWake = 0;
};

class NoxmodTest : public ::testing::TestWithParam<bool> {};

TEST_P(NoxmodTest, CountsArmsRefusesAndWakes) {
    const bool userMode = GetParam();
    Stick stick(true);
    Session::Options o;
    o.boot = true;
    o.menu = false;
    o.trace = false;
    o.until = 60;
    Session run(stick, o);
    hh::Machine &m = run.machine();
    Seen s;
    run.spawn(
        "probe", 0x20,
        [&] {
            s.module = pspSdkLoadStartModule("ms0:/PSP/GAME/Vigilo/NOXMOD.prx", PSP_MEMORY_PARTITION_KERNEL);
            if (s.module < 0) return 0;
            Calls c = findCalls(m);
            s.found = c.readClock && c.writeAlarm && c.standby;
            if (!s.found) return 0;
            sceKernelDelayThread(250000);   // off the half-second boundary
            s.counter0 = m.sysconCounter(); // read directly, as the system (kernel mode)
            s.clock0 = c.readClock();
            sceKernelDelayThread(1500000);
            s.clock1 = c.readClock();
            s.equal = c.writeAlarm(s.clock1);
            s.behind = c.writeAlarm(s.clock1 - 10);
            s.alarmAfterRefusals = m.armedAlarm().value_or(0);
            s.ahead = c.writeAlarm(s.clock1 + 20);
            s.alarmArmed = m.armedAlarm().value_or(0);
            s.standby = c.standby();
            s.powerAfterStandby = m.power();
            s.sleptAtUs = m.nowUs();
            scePowerRequestSuspend();
            sceKernelDelayThread(1000); // runs on once the device is awake again
            s.wokeAtUs = m.nowUs();
            s.clockAfterWake = c.readClock();
            return 0;
        },
        userMode);
    run.run();

    ASSERT_GE(s.module, 0) << "loading NOXMOD.prx from the staged image";
    ASSERT_TRUE(s.found) << "NOXMOD.prx exports its three calls in library " << NOXMOD_LIBRARY;
    EXPECT_EQ(static_cast<u32>(s.clock0), s.counter0);
    EXPECT_EQ(s.clock1 - s.clock0, 3) << "two counts a second";
    EXPECT_NE(s.equal, 0) << "the counter's own value is not ahead";
    EXPECT_NE(s.behind, 0);
    EXPECT_EQ(s.alarmAfterRefusals, 0u) << "a refused value arms nothing";
    EXPECT_EQ(s.ahead, 0);
    EXPECT_EQ(s.alarmArmed, static_cast<u32>(s.clock1 + 20));
    EXPECT_EQ(s.standby, 0);
    EXPECT_EQ(s.powerAfterStandby, hh::Power::On) << "standbyQor leaves the handheld running";
    // Armed at 1.75 s for 20 counts past the reading of that moment, which
    // counted the half-second begun at 1.5 s: the counter reaches the value
    // at 11.5 s, and the 1 ms delay ends 1 ms into the awake time.
    EXPECT_EQ(s.sleptAtUs, 1750000u);
    EXPECT_EQ(s.wokeAtUs, 11501000u);
    EXPECT_EQ(s.clockAfterWake, s.clock1 + 20);
}

// Programs call from user mode; the library's own calls to the system
// controller are kernel-mode calls either way.
INSTANTIATE_TEST_SUITE_P(Callers, NoxmodTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "UserMode" : "KernelMode"; });

} // namespace
