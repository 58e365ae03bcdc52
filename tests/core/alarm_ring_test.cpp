// The alarm going off as front ends are told of it: when it went off, how
// late, and while a program rings (its sound plays, with pauses under 3 s).
#include "handheld_test.hpp"
#include "host_clock.hpp"

#include "pspaudio.h"
#include "psppower.h"
#include "pspsyscon.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace hh::test;

namespace {

// Every change of the ringing state, with the frame's time.
struct RingLog : hh::FrontEnd {
    std::vector<std::pair<std::uint64_t, bool>> changes;
    hh::AlarmRing last;
    bool wantsPixels() const override { return false; }
    void frame(const hh::FrameInfo &f) override {
        if (f.alarm.ringing != last.ringing) changes.push_back({f.timeUs, f.alarm.ringing});
        last = f.alarm;
    }
};

struct Ringer {
    double alarmAt;   // seconds after power-on
    double soundFrom; // seconds after the wake; negative: no sound
    double soundFor;
};

// A thread arms the alarm, sleeps, and once woken plays a tone for a while.
void ringAfterSleep(Session &run, Ringer r) {
    run.spawn(
        "ringer", 0x20,
        [r] {
            u32 now = 0;
            sceSysconReadClock(&now);
            sceSysconWriteAlarm(now + static_cast<u32>(2 * r.alarmAt));
            scePowerRequestSuspend();
            sceKernelDelayThread(1000); // asleep in this wait
            if (r.soundFrom < 0) return 0;
            sceKernelDelayThread(static_cast<SceUInt>(r.soundFrom * 1e6));
            playTone(r.soundFor);
            return 0;
        },
        false);
}

} // namespace

// The alarm at 100 s wakes the handheld; ringing starts with its first sound
// and ends 3 s after its last (within a frame), or never starts without one.
TEST(AlarmRing, RingsFromTheFirstSoundUntilAQuietOf3s) {
    struct Case {
        Ringer ringer;
        double ringFrom, ringTo; // seconds; both 0: never rings
    } cases[] = {
        {{100, 0, 5}, 100, 108},
        {{100, 7, 4}, 107, 114},
        {{100, -1, 0}, 0, 0},
        {{100, 21, 4}, 0, 0}, // too long after it went off: another sound
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("sound from " + std::to_string(c.ringer.soundFrom));
        Stick stick(false);
        Session run(stick, Session::bare(130));
        RingLog log;
        run.machine().addFrontEnd(&log);
        ringAfterSleep(run, c.ringer);
        ASSERT_EQ(run.run(), 0) << run.stderrText;
        EXPECT_EQ(log.last.count, 1u);
        EXPECT_EQ(log.last.wentOffUs, us(100));
        EXPECT_EQ(log.last.lateUs, 0u);
        EXPECT_EQ(log.last.wentOffRtcUs, run.machine().alarmRing().wentOffRtcUs); // frames say what the machine says
        if (c.ringTo == 0) {
            EXPECT_TRUE(log.changes.empty());
            continue;
        }
        ASSERT_EQ(log.changes.size(), 2u);
        EXPECT_TRUE(log.changes[0].second);
        EXPECT_NEAR(static_cast<double>(log.changes[0].first), us(c.ringFrom), 20000);
        EXPECT_FALSE(log.changes[1].second);
        EXPECT_NEAR(static_cast<double>(log.changes[1].first), us(c.ringTo), 60000);
    }
}

// The device's clock when it went off, as the program sees it.
TEST(AlarmRing, SaysTheDeviceClockItWentOffAt) {
    Stick stick(false);
    Session run(stick, Session::bare(60));
    ringAfterSleep(run, {50, 0, 1});
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    // Session's clock starts at 2026-12-17 07:00:00.
    EXPECT_EQ(run.machine().alarmRing().wentOffRtcUs, (1797490800ll + 50) * 1000000);
}

// A host asleep for 30 s across the alarm: the handheld catches up, the alarm
// went off at its own moment, and it says by how much of host time it was late.
TEST(AlarmRing, SaysHowLateAnAlarmWentOffAfterTheHostSlept) {
    for (double stall : {0.0, 30.0}) {
        SCOPED_TRACE("host asleep " + std::to_string(stall) + " s");
        Stick stick(false);
        Session::Options o = Session::bare(80);
        o.speed = 1;
        Session run(stick, o);
        auto host = std::make_shared<HostClock>();
        host->stallAt = HostClock::kStart + us(20);
        host->stallUs = us(stall);
        run.machine().setWallClock(host);
        ringAfterSleep(run, {40, 0, 1});
        ASSERT_EQ(run.run(), 0) << run.stderrText;
        const hh::AlarmRing &ring = run.machine().alarmRing();
        EXPECT_EQ(ring.wentOffUs, us(40));
        // Back at 20 + 30 s of host time, 10 s after the alarm's moment.
        if (stall > 0) {
            EXPECT_NEAR(static_cast<double>(ring.lateUs), us(10), 100000);
        } else {
            EXPECT_LT(ring.lateUs, 20000u);
        }
    }
}
