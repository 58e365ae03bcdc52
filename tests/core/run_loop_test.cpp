// The core's run (runUntil) and the driver's loop, on virtual time and in
// real time on a stand-in host clock: what is due at power-on comes before the
// threads, a thread that never waits still sees the clock move, and a quit is
// taken soon however slow the run.
#include "real_time_run.hpp"

#include "pspctrl.h"
#include "psppower.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace hh::test;

namespace {

std::shared_ptr<HostClock> hostFor(bool realTime) { return realTime ? std::make_shared<HostClock>() : nullptr; }

} // namespace

// A key held from power-on and an action set for 0 s have taken effect when
// the program's threads first run: their first reads see them.
TEST(RunLoop, WhatIsDueAtPowerOnComesBeforeTheThreads) {
    for (bool realTime : {false, true}) {
        SCOPED_TRACE(realTime ? "real time" : "virtual time");
        HostRun r(false, Session::bare(1), hostFor(realTime));
        bool actionDone = false, actionSeen = false;
        unsigned peeked = 0, read = 0;
        r->spawn(
            "reader", 0x20,
            [&] {
                actionSeen = actionDone;
                SceCtrlData pad{};
                sceCtrlPeekBufferPositive(&pad, 1);
                peeked = pad.Buttons;
                sceCtrlReadBufferPositive(&pad, 1);
                read = pad.Buttons;
                return 0;
            },
            false);
        // Set after the thread's start, which is itself an action at 0 s.
        r->machine().at(0, [&](hh::Machine &m) {
            m.setButtons(PSP_CTRL_CROSS);
            actionDone = true;
        });
        ASSERT_EQ(r->run(), 0) << r->stderrText;
        EXPECT_TRUE(actionSeen) << "the action set for 0 s ran after the program's first step";
        EXPECT_EQ(peeked, static_cast<unsigned>(PSP_CTRL_CROSS)) << "the first peek";
        EXPECT_EQ(read, static_cast<unsigned>(PSP_CTRL_CROSS)) << "the first read";
    }
}

// A thread that loops on zero delays never lets time pass by itself; in real
// time it still sees the clock follow the host's, within a millisecond, as on
// the device where each turn of the loop takes a little time. Each look at the
// stand-in clock costs the host a microsecond.
TEST(RunLoop, AThreadLoopingOnZeroDelaysSeesTheClockMove) {
    auto host = std::make_shared<HostClock>();
    host->readCostUs = 1;
    HostRun r(false, Session::bare(1), host);
    std::uint64_t turns = 0, worstLagUs = 0, worstAt = 0;
    r->spawn(
        "looper", 0x20,
        [&] {
            for (; turns < 20000; turns++) {
                const std::uint64_t device = static_cast<std::uint64_t>(sceKernelGetSystemTimeWide());
                const std::uint64_t lag = host->since() > device ? host->since() - device : 0;
                if (lag > worstLagUs) worstLagUs = lag, worstAt = device;
                sceKernelDelayThread(0);
            }
            return 0;
        },
        false);
    ASSERT_EQ(r->run(), 0) << r->stderrText;
    EXPECT_EQ(turns, 20000u);
    EXPECT_LE(worstLagUs, 1000u) << "at " << worstAt << " us the thread saw the clock " << worstLagUs
                                 << " us behind the host's";
}

// A stand-in host clock on which another thread's quit arrives during a wait
// for the wall clock, once the host has reached quitAt.
// A host on which a quit is posted at quitAt, during the wait that passes it
// (as from another thread); a wake ends the wait going on, or the next one.
struct QuitDuringAWait : HostClock {
    hh::Machine *machine = nullptr;
    std::uint64_t quitAt = UINT64_MAX, quitPostedAt = 0;
    bool woken = false;
    void wake() override { woken = true; }
    void sleepUntil(std::uint64_t us) override {
        if (machine && !quitPostedAt && us > quitAt) {
            t = std::max(t, quitAt);
            quitPostedAt = t;
            machine->quit(9);
        }
        if (woken) {
            woken = false;
            return;
        }
        HostClock::sleepUntil(us);
    }
};

// At the slowest speed the device's next event may lie seconds of host time
// ahead (a vblank 1.7 s, the off device's tick 10 s): a quit posted meanwhile
// ends the wait for it and is taken at once.
TEST(RunLoop, AQuitIsTakenSoonAtTheSlowestSpeed) {
    struct Case {
        const char *power;
        int (*enter)();
    } cases[] = {
        {"on", [] { return sceKernelDelayThread(60000000); }},
        {"asleep", [] { return scePowerRequestSuspend(); }},
        {"in standby", [] { return scePowerRequestStandby(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.power);
        auto host = std::make_shared<QuitDuringAWait>();
        host->quitAt = HostClock::kStart + us(3);
        Session::Options o = Session::bare(10);
        o.speed = 0.01;
        HostRun r(false, o, host);
        host->machine = &r->machine();
        r->spawn("power", 0x20, c.enter, false);
        ASSERT_EQ(r->run(), 9) << r->stderrText;
        ASSERT_NE(host->quitPostedAt, 0u);
        EXPECT_EQ(host->t, host->quitPostedAt)
            << "the quit waited " << (host->t - host->quitPostedAt) / 1e6 << " s of host time";
    }
}

// The driver runs the core up to where the wall clock has got, then waits for
// the next event: an event fires at the first host microsecond at which the
// wall clock has reached it, the events due at the wall clock included, at
// any speed (at 0.7 the host time of 63 µs of device time, rounded up, still
// maps back to 62 µs: a wait that ended there would be asked again and again).
TEST(RunLoop, AnEventFiresWhenTheWallClockFirstReachesIt) {
    const std::uint64_t times[] = {63, 119, 500000, 999999};
    for (double speed : {1.0, 0.7, 3.0}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        auto host = std::make_shared<HostClock>();
        Session::Options o = Session::bare(1);
        o.speed = speed;
        HostRun r(false, o, host);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> fired; // device time, host time since the start
        for (std::uint64_t t : times)
            r->machine().observeAt(t, [&](std::uint64_t now, hh::Power) { fired.push_back({now, host->since()}); });
        ASSERT_EQ(r->run(), 0) << r->stderrText;
        ASSERT_EQ(fired.size(), std::size(times));
        for (std::size_t i = 0; i < fired.size(); i++) {
            const std::uint64_t t = times[i];
            // The wall clock is the host time since the start times the speed, rounded down.
            auto wallAt = [speed](std::uint64_t h) {
                return static_cast<std::uint64_t>(static_cast<double>(h) * speed);
            };
            std::uint64_t first = static_cast<std::uint64_t>(static_cast<double>(t) / speed);
            first = first > 10 ? first - 10 : 0;
            while (wallAt(first) < t) first++;
            EXPECT_EQ(fired[i], std::make_pair(t, first)) << "the event at " << t << " us";
        }
    }
}
