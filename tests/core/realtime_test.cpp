// Real time: the clock held to the wall clock through a host that stalls or
// cannot keep up. The wall clock is a stand-in here, so nothing really waits.
#include "handheld_test.hpp"

#include "pspdisplay.h"
#include "psppower.h"
#include "pspsyscon.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <memory>

using namespace hh::test;

namespace {

const std::uint64_t kFrameUs = 1001000 / 60; // one vblank, rounded down

// A host that keeps up perfectly (a wait ends exactly when asked), except
// that the wait which passes stallAt ends stallUs late, as when the process
// is stopped; each reading of the clock may cost the host readCostUs.
// Since nothing else moves this clock, a machine that keeps asking to sleep
// to a time already reached would spin for ever: that fails the test, and
// the clock then steps on so that the run still ends.
class HostClock : public hh::WallClock {
public:
    static constexpr std::uint64_t kStart = 1000000000; // any value: only differences count
    static constexpr int kMaxStuckSleeps = 100;
    std::uint64_t t = kStart, stallAt = UINT64_MAX, stallUs = 0, readCostUs = 0;
    int stuckSleeps = 0;
    bool toldStuck = false;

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
    double seconds() const { return static_cast<double>(t - kStart) / 1e6; }
};

// The frames the front ends get, each with the wall clock when it came.
struct FrameLog : hh::FrontEnd {
    std::shared_ptr<HostClock> host;
    struct Seen {
        std::uint64_t timeUs, vblank, wallUs;
    };
    std::vector<Seen> seen;
    bool wantsPixels() const override { return false; }
    void frame(const hh::FrameInfo &f) override {
        if (f.power == hh::Power::On) seen.push_back({f.timeUs, f.vblank, host->t - HostClock::kStart});
    }
};

struct RealTimeRun {
    Stick stick{false};
    std::shared_ptr<HostClock> host = std::make_shared<HostClock>();
    std::unique_ptr<Session> run;
    explicit RealTimeRun(double until, double speed = 1) {
        Session::Options o = Session::bare(until);
        o.speed = speed;
        run = std::make_unique<Session>(stick, o);
        run->machine().setWallClock(host);
    }
    // Schedules a record of the device clock at t, made as the event fires.
    void mark(std::vector<std::pair<std::string, std::uint64_t>> &log, const std::string &name, double t) {
        run->machine().observeAt(us(t), [&log, name](std::uint64_t now, hh::Power power) {
            log.push_back({name + (power == hh::Power::On ? " on" : " asleep"), now});
        });
    }
};

} // namespace

// Stopped for 2 s at 5 s: the clock, the system time and the frames carry on
// from the wall clock, the frames in between are dropped, and no frame is
// ever more than one frame from the wall clock.
TEST(RealTime, AfterAStallTheClockIsTheWallClock) {
    RealTimeRun r(10);
    r.host->stallAt = HostClock::kStart + us(5);
    r.host->stallUs = us(2);
    FrameLog frames;
    frames.host = r.host;
    r.run->machine().addFrontEnd(&frames);
    std::vector<std::pair<SceInt64, u32>> afterWaits; // system time and counter after each vblank wait
    r.run->spawn(
        "drawer", 0x20,
        [&] {
            for (;;) {
                sceDisplayWaitVblankStart();
                u32 counter = 0;
                sceSysconReadClock(&counter);
                afterWaits.push_back({sceKernelGetSystemTimeWide(), counter});
            }
            return 0;
        },
        false);
    ASSERT_EQ(r.run->run(), 0) << r.run->stderrText;
    EXPECT_EQ(r.run->machine().nowUs(), us(10));

    ASSERT_FALSE(frames.seen.empty());
    std::size_t late = 0;
    for (const auto &f : frames.seen) {
        EXPECT_LE(f.timeUs > f.wallUs ? f.timeUs - f.wallUs : f.wallUs - f.timeUs, kFrameUs)
            << "frame at " << f.timeUs << " with the wall clock at " << f.wallUs;
        EXPECT_FALSE(f.timeUs > us(5) + kFrameUs && f.timeUs < us(7)) << "a frame inside the stall at " << f.timeUs;
        if (f.timeUs >= us(7)) late++;
        // The vblank count keeps to the clock: the frames of the stall were dropped, not delayed.
        auto vblankAt = [](std::uint64_t n) { return n * 1001000000ull / 60000ull; };
        EXPECT_TRUE(vblankAt(f.vblank) <= f.timeUs && f.timeUs < vblankAt(f.vblank + 1))
            << "vblank " << f.vblank << " at " << f.timeUs;
    }
    EXPECT_GT(late, 150u); // the frames go on after the stall
    // The program's first look after the stall finds the wall clock's time.
    auto first = std::find_if(afterWaits.begin(), afterWaits.end(), [](auto &w) { return w.first > 5100000; });
    ASSERT_NE(first, afterWaits.end());
    EXPECT_GE(first->first, 7000000);
    EXPECT_LE(first->first, 7000000 + static_cast<SceInt64>(kFrameUs));
    EXPECT_EQ(first->second - afterWaits.front().second,
              static_cast<u32>(first->first / 500000) - static_cast<u32>(afterWaits.front().first / 500000));
}

// Events due during a stall fire in order, each at its own time; an alarm
// that passed wakes the handheld at once, and the timers due go off.
TEST(RealTime, EventsDueDuringAStallFireInOrder) {
    RealTimeRun r(10);
    r.host->stallAt = HostClock::kStart + us(5);
    r.host->stallUs = us(3);
    std::vector<std::pair<std::string, std::uint64_t>> log;
    for (auto [name, t] : {std::pair<const char *, double>{"a", 5.2}, {"b", 5.9}, {"c", 6.1}, {"d", 7.5}})
        r.mark(log, name, t);
    std::uint64_t timerWokeAt = 0;
    r.run->spawn(
        "sleeper", 0x20,
        [&] {
            u32 now = 0;
            sceSysconReadClock(&now);
            sceSysconWriteAlarm(now + 12); // 6 s
            scePowerRequestSuspend();      // asleep within this wait
            sceKernelDelayThread(100000);
            timerWokeAt = hh::Machine::current()->nowUs();
            return 0;
        },
        false);
    r.run->spawn(
        "timer", 0x30, [&] { return sceKernelDelayThread(5500000); }, false);
    ASSERT_EQ(r.run->run(), 0) << r.run->stderrText;
    EXPECT_EQ(log, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"a asleep", us(5.2)}, {"b asleep", us(5.9)}, {"c on", us(6.1)}, {"d on", us(7.5)}}));
    // Woken by the alarm at 6 s in the stall's catch-up, it runs once the host is back at 8 s.
    EXPECT_GE(timerWokeAt, us(8));
    EXPECT_LE(timerWokeAt, us(8) + kFrameUs); // within a frame
}

// A host that cannot give the speed asked for says so once, with the speed it
// reached; one that can says nothing.
TEST(RealTime, SpeedThatCannotBeReachedIsSaidOnce) {
    struct Case {
        double speed;
        std::uint64_t readCostUs; // what the host spends per look at the clock
        bool said;
    } cases[] = {{1, 0, false}, {20, 0, false}, {1000, 2000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        RealTimeRun r(c.speed * 5, c.speed); // five seconds of wall time
        r.host->readCostUs = c.readCostUs;
        r.run->spawn("drawer", 0x20, [] {
            for (;;) sceDisplayWaitVblankStart();
            return 0;
        });
        ASSERT_EQ(r.run->run(), 0);
        const std::string &err = r.run->stderrText;
        auto at = err.find("--speed 1000 cannot be reached on this host: about ");
        EXPECT_EQ(at != std::string::npos, c.said) << err;
        if (c.said) { EXPECT_EQ(err.find("cannot be reached", err.find('\n', at)), std::string::npos) << err; }
    }
}
