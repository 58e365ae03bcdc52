// Real time: virtual time paced by the wall clock. A host that stalls or
// cannot keep up changes nothing of what the device does; a window and its
// sound device are given only the present; the clock is the host's local time.
// The wall clock is a stand-in here, so nothing really waits.
#include "handheld_test.hpp"
#include "real_time_run.hpp"

#include "machine/driver/constants.hpp"

#include "pspaudio.h"
#include "pspdisplay.h"
#include "psppower.h"
#include "psprtc.h"
#include "pspsyscon.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

using namespace hh::test;

namespace {

std::shared_ptr<HostClock> stallingHost(double at, double seconds) {
    auto host = std::make_shared<HostClock>();
    host->stallAt = HostClock::kStart + us(at);
    host->stallUs = us(seconds);
    return host;
}

// A program that waits for each vblank and notes the system time and the
// system controller's counter it then finds.
std::vector<std::pair<SceInt64, u32>> drawerRun(std::shared_ptr<HostClock> host, LiveFrontEnd *live = nullptr,
                                                FrameLog *log = nullptr) {
    HostRun r(false, Session::bare(10), host);
    if (log) r->machine().addFrontEnd(log);
    std::vector<std::pair<SceInt64, u32>> seen;
    r->spawn(
        "drawer", 0x20,
        [&] {
            for (;;) {
                sceDisplayWaitVblankStart();
                u32 counter = 0;
                sceSysconReadClock(&counter);
                seen.push_back({sceKernelGetSystemTimeWide(), counter});
            }
            return 0;
        },
        false);
    EXPECT_EQ(r->run(), 0) << r->stderrText;
    EXPECT_EQ(r->machine().nowUs(), us(10));
    if (live) *live = r.live;
    return seen;
}

} // namespace

// Stopped for 2 s at 5 s: the program sees every vblank at its own time, as
// on virtual time; a capture gets every frame; the window gets none of the
// stall's, and from the host's return on a frame every vblank, each within a
// frame of the wall clock.
TEST(RealTime, AStallIsRunThroughAsOnVirtualTime) {
    auto virtualSeen = drawerRun(nullptr);
    LiveFrontEnd live;
    FrameLog log;
    auto seen = drawerRun(stallingHost(5, 2), &live, &log);
    ASSERT_EQ(seen.size(), virtualSeen.size());
    for (std::size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i], virtualSeen[i]) << "vblank wait " << i;
    ASSERT_FALSE(log.vblanks.empty());
    for (std::size_t i = 1; i < log.vblanks.size(); i++) ASSERT_EQ(log.vblanks[i], log.vblanks[i - 1] + 1);

    std::size_t after = 0;
    for (const auto &f : live.frames) {
        EXPECT_LE(f.hostUs - std::min(f.hostUs, f.timeUs), kFrameUs + 1) << "a frame of the past at " << f.timeUs;
        EXPECT_FALSE(f.timeUs > us(5) + kFrameUs && f.timeUs < us(7) - kFrameUs)
            << "a frame inside the stall at " << f.timeUs;
        if (f.timeUs >= us(7)) after++;
    }
    EXPECT_GE(after, 179u); // 3 s of frames after the stall
}

// With a sound device attached, a 5 s stall: a capture gets all of the sound;
// the window's sound device only what is not past, so that the sound goes on
// from now once the host is back.
TEST(RealTime, TheSoundOfAStallIsCapturedButNotPlayed) {
    HostRun r(false, Session::bare(10), stallingHost(3, 5));
    r->spawn("player", 0x20, [] {
        int ch = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO);
        static std::int16_t block[2 * 1024];
        std::fill(std::begin(block), std::end(block), 8000);
        for (;;) sceAudioOutputBlocking(ch, 0x8000, block);
        return 0;
    });
    ASSERT_EQ(r->run(), 0) << r->stderrText;
    EXPECT_EQ(r->sound.frames(), 10 * kRate);
    EXPECT_GT(r->sound.rms(3.5, 7.5), 1000.0);
    std::uint64_t played = r.live.soundFrames();
    // All but the stall, and the newest kLiveSoundUs of it (less a block).
    const std::uint64_t newest = hh::real_time::kLiveSoundUs * kRate / 1000000;
    EXPECT_GE(played, 5 * kRate + newest - kRate / 20);
    EXPECT_LE(played, 5 * kRate + newest + kRate / 20);
    EXPECT_GT(r.live.peakBetween(us(8), us(8.1)), 1000); // at once after the stall
}

// Events due during a stall fire in order, each at its own time: an alarm
// that passed woke the handheld at its time, and the timers it started have
// gone off when the host is back, as on virtual time.
TEST(RealTime, EventsDueDuringAStallFireInOrder) {
    auto scenario = [](std::shared_ptr<HostClock> host) {
        HostRun r(false, Session::bare(10), host);
        std::vector<std::pair<std::string, std::uint64_t>> log;
        for (auto [name, t] : {std::pair<const char *, double>{"a", 5.2}, {"b", 5.9}, {"c", 6.1}, {"d", 7.5}})
            r->machine().observeAt(us(t), [&log, name = std::string(name)](std::uint64_t now, hh::Power power) {
                log.push_back({name + (power == hh::Power::On ? " on" : " asleep"), now});
            });
        r->spawn(
            "sleeper", 0x20,
            [&] {
                u32 now = 0;
                sceSysconReadClock(&now);
                sceSysconWriteAlarm(now + 12); // 6 s
                scePowerRequestSuspend();      // asleep within this wait
                sceKernelDelayThread(100000);
                log.push_back({"timer", hh::Machine::current()->nowUs()});
                return 0;
            },
            false);
        r->spawn(
            "timer", 0x30, [] { return sceKernelDelayThread(5500000); }, false);
        EXPECT_EQ(r->run(), 0) << r->stderrText;
        return log;
    };
    auto log = scenario(stallingHost(5, 3));
    EXPECT_EQ(log, scenario(nullptr));
    auto timer = std::find_if(log.begin(), log.end(), [](auto &e) { return e.first == "timer"; });
    ASSERT_NE(timer, log.end());
    EXPECT_LT(timer->second, us(6.2)); // at 6.1 s, in the stall
    EXPECT_EQ(std::vector(log.begin(), timer), (std::vector<std::pair<std::string, std::uint64_t>>{
                                                   {"a asleep", us(5.2)}, {"b asleep", us(5.9)}, {"c on", us(6.1)}}));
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
        auto host = std::make_shared<HostClock>();
        host->readCostUs = c.readCostUs;
        Session::Options o = Session::bare(c.speed * 5); // five seconds of wall time
        o.speed = c.speed;
        HostRun r(false, o, host);
        r->spawn("drawer", 0x20, [] {
            for (;;) sceDisplayWaitVblankStart();
            return 0;
        });
        ASSERT_EQ(r->run(), 0);
        const std::string &err = r->stderrText;
        auto at = err.find("--speed 1000 cannot be reached on this host: about ");
        EXPECT_EQ(at != std::string::npos, c.said) << err;
        if (c.said) { EXPECT_EQ(err.find("cannot be reached", err.find('\n', at)), std::string::npos) << err; }
        // Frames keep coming at any speed: behind, the newest one every
        // kBehindFrameUs of host time (give or take one look at the clock).
        EXPECT_GT(r.live.frames.size(), 10u);
        std::uint64_t widest = 0;
        for (std::size_t i = 1; i < r.live.frames.size(); i++)
            widest = std::max(widest, r.live.frames[i].hostUs - r.live.frames[i - 1].hostUs);
        EXPECT_LE(widest, hh::real_time::kBehindFrameUs + c.readCostUs);
        // Input is read at every frame given and, while the machine is behind,
        // at least every kPollUs of host time between them.
        std::uint64_t widestPoll = 0;
        for (std::size_t i = 1; i < r.live.polls.size(); i++)
            widestPoll = std::max(widestPoll, r.live.polls[i] - r.live.polls[i - 1]);
        EXPECT_GT(r.live.polls.size(), 10u);
        EXPECT_LE(widestPoll, std::max(hh::real_time::kPollUs, kFrameUs + 1) + c.readCostUs);
    }
}

// Without a clock given, the device's clock at power-on is the host's local
// time to the microsecond; when the host's local time moves (the changes of
// daylight saving, the host's clock set by hand, either way), the device's
// clock is set to it within a second, while the system controller's counter
// counts on: an alarm set by the clock rings at the time it names. A clock
// given is the device's own and moves only with it.
TEST(RealTime, TheClockIsTheHostsLocalTimeAndFollowsIt) {
    const std::int64_t kHourUs = 3600 * 1000000ll;
    struct Case {
        const char *what;
        std::string clock;  // given, or empty: the host's local time
        std::int64_t shift; // what the host's local time moves by at 5 s
        bool follows;       // the device's clock moves with it
    } cases[] = {
        {"spring forward", "", kHourUs, true},
        {"autumn back", "", -kHourUs, true},
        {"set back by hand", "", -300 * 1000000ll, true},
        {"set forward by hand", "", 120 * 1000000ll, true},
        {"a clock given", "2026-12-17 07:00:00", kHourUs, false},
    };
    std::tm start{};
    start.tm_year = 2027 - 1900, start.tm_mon = 2, start.tm_mday = 28, start.tm_hour = 1, start.tm_min = 59;
    start.tm_sec = 58;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto host = std::make_shared<HostClock>();
        host->localStart = static_cast<std::int64_t>(timegm(&start)) * 1000000 + 123456;
        host->shifts.push_back({HostClock::kStart + us(5), c.shift});
        Session::Options o = Session::bare(8);
        o.clock = c.clock;
        HostRun r(false, o, host);
        std::vector<std::tuple<std::uint64_t, std::int64_t, u32>> seen; // device time, RTC, counter
        r->spawn(
            "reader", 0x20,
            [&] {
                for (;;) {
                    u64 tick = 0;
                    u32 counter = 0;
                    sceRtcGetCurrentTick(&tick);
                    sceSysconReadClock(&counter);
                    seen.push_back({hh::Machine::current()->nowUs(),
                                    static_cast<std::int64_t>(tick - 62135596800000000ull), counter});
                    sceKernelDelayThread(500000);
                }
                return 0;
            },
            false);
        ASSERT_EQ(r->run(), 0) << r->stderrText;
        ASSERT_GE(seen.size(), 15u);
        const std::int64_t base = c.clock.empty() ? host->localStart : hh::usSince1970({2026, 12, 17, 7, 0, 0});
        auto expected = [&](std::uint64_t t) {
            return base + static_cast<std::int64_t>(t) + (c.follows && t >= us(6) ? c.shift : 0);
        };
        auto [t0, rtc0, counter0] = seen.front();
        EXPECT_EQ(t0, 0u);
        EXPECT_EQ(rtc0, base);
        for (auto [t, rtc, counter] : seen) {
            if (t < us(5) || t >= us(6) || !c.follows) { EXPECT_EQ(rtc, expected(t)) << "at " << t; }
            EXPECT_EQ(counter - counter0, t / 500000) << "at " << t; // the counter does not jump
        }
        // The window's frames say the same time as the program reads.
        ASSERT_FALSE(r.live.frames.empty());
        const auto &last = r.live.frames.back();
        EXPECT_EQ(last.rtcUs, expected(last.timeUs));
    }
}

// The host's local time now, as µs since 1970 of that local time.
static std::int64_t hostLocalUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tzset();
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return (static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff) * 1000000 + ts.tv_nsec / 1000;
}

// The same from the host's own clock, on virtual time: the device starts at
// the local time of the host's zone (core.clock_in_berlin runs it where that
// is not UTC), not at UTC.
TEST(RealTime, WithoutAClockTheDeviceStartsAtTheHostsLocalTime) {
    Stick stick(false);
    Session::Options o = Session::bare(0.01);
    o.clock.clear();
    Session run(stick, o);
    std::int64_t rtc = 0;
    run.spawn(
        "reader", 0x20,
        [&] {
            u64 tick = 0;
            sceRtcGetCurrentTick(&tick);
            rtc = static_cast<std::int64_t>(tick - 62135596800000000ull);
            return 0;
        },
        false);
    const std::int64_t before = hostLocalUs();
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    const std::int64_t after = hostLocalUs();
    EXPECT_GE(rtc, before) << "the device's clock is " << (before - rtc) / 1e6 << " s behind the host's local time";
    EXPECT_LE(rtc, after) << "the device's clock is " << (rtc - after) / 1e6 << " s ahead of the host's local time";
}

// What a window plays after a stall is the newest stretch of the sound: each
// block the program plays holds its own number, so that every piece the
// window is given tells which moment of the device's sound it is.
TEST(RealTime, AfterAStallTheWindowPlaysTheNewestSound) {
    const std::uint64_t kBlock = 1024;
    HostRun r(false, Session::bare(10), stallingHost(3, 5));
    r->spawn("player", 0x20, [kBlock] {
        int ch = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, kBlock, PSP_AUDIO_FORMAT_STEREO);
        static std::int16_t block[2 * kBlock];
        for (std::int16_t n = 1;; n++) {
            std::fill(std::begin(block), std::end(block), n);
            sceAudioOutputBlocking(ch, 0x8000, block);
        }
        return 0;
    });
    ASSERT_EQ(r->run(), 0) << r->stderrText;
    const std::uint64_t kLiveUs = hh::real_time::kLiveSoundUs, kBlockUs = kBlock * 1000000 / kRate + 1;
    std::size_t afterStall = 0;
    for (const auto &s : r.live.sound) {
        if (s.first <= 0) continue;
        const std::uint64_t soundAt = static_cast<std::uint64_t>(s.first - 1) * kBlock * 1000000 / kRate;
        EXPECT_GE(soundAt + kLiveUs + kBlockUs, s.hostUs)
            << "given at " << s.hostUs / 1e6 << " s the sound of " << soundAt / 1e6 << " s";
        if (s.hostUs >= us(8)) afterStall++;
    }
    EXPECT_GT(afterStall, 0u) << "no sound was given after the stall";
}

// Every front end that takes pictures is given, at each vertical blank, the
// screen scanned out in the frame that ends there: a flip asked for after
// vblank v is shown from vblank v + 1 on and handed out at v + 2, never
// sooner, to a window in real time as to a capture on virtual time.
TEST(RealTime, EachScreenIsHandedOutAfterItsFlipsVblank) {
    struct Pictures : hh::FrontEnd {
        bool isLive = false;
        std::map<std::uint64_t, std::uint32_t> corner; // vblank: the top left pixel
        bool live() const override { return isLive; }
        bool wantsPixels() const override { return true; }
        void frame(const hh::FrameInfo &f) override {
            if (f.power == hh::Power::On && f.pixels) corner[f.vblank] = f.pixels[0];
        }
    };
    for (bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "a window in real time" : "a capture on virtual time");
        HostRun r(false, Session::bare(1), realTime ? std::make_shared<HostClock>() : nullptr);
        Pictures pictures;
        pictures.isLive = realTime;
        r->machine().addFrontEnd(&pictures);
        std::map<std::uint64_t, std::uint32_t> flips; // the vblank after which each screen was drawn: its colour
        r->spawn(
            "flipper", 0x20,
            [&] {
                auto *vram = static_cast<std::uint32_t *>(sceGeEdramGetAddr());
                for (std::uint32_t k = 1; k <= 40; k++) {
                    sceDisplayWaitVblankStart();
                    std::uint32_t *back = vram + (k % 2) * 512 * 272;
                    std::fill(back, back + 512 * 272, 0xff000000u | k);
                    flips[sceDisplayGetVcount()] = 0xff000000u | k;
                    sceDisplaySetFrameBuf(back, 512, PSP_DISPLAY_PIXEL_FORMAT_8888, PSP_DISPLAY_SETBUF_NEXTFRAME);
                }
                return 0;
            },
            false);
        ASSERT_EQ(r->run(), 0) << r->stderrText;
        ASSERT_EQ(flips.size(), 40u);
        for (auto [v, colour] : flips) {
            auto handed = pictures.corner.find(v + 2);
            ASSERT_NE(handed, pictures.corner.end()) << "no picture at vblank " << v + 2;
            EXPECT_EQ(handed->second, colour) << "the screen drawn after vblank " << v;
            auto before = pictures.corner.find(v + 1);
            ASSERT_NE(before, pictures.corner.end()) << "no picture at vblank " << v + 1;
            EXPECT_NE(before->second, colour) << "the screen drawn after vblank " << v << " handed out at " << v + 1;
            if (testing::Test::HasFailure()) break; // the first screen wrong tells it
        }
    }
}

// Runs a machine with one thread that spins in its own code without ever
// calling the handheld, and with `beside` started on a host thread once the
// spinning has begun; the death tests below read how the run ends.
[[noreturn]] static void runWithASpinner(double spinLimitSeconds, void (*beside)(hh::Machine &) = nullptr) {
    Stick stick(false);
    Session::Options o = Session::bare(30);
    o.spinLimitSeconds = spinLimitSeconds;
    Session run(stick, o);
    static std::atomic<bool> spinning{false};
    run.spawn("spinner", 0x20, [] {
        sceKernelDelayThread(1000);
        spinning = true;
        volatile int spins = 0;
        for (;;) spins = spins + 1;
        return 0;
    });
    hh::Machine &m = run.machine();
    if (beside)
        std::thread([&m, beside] {
            while (!spinning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            beside(m);
        }).detach();
    m.run();      // stderr as it is, for the death test to read
    std::exit(0); // never reached: the run ends the process
}

// A thread that runs its own code without ever calling the handheld cannot be
// taken off the CPU: past the limit the run ends with status 3 and its name.
TEST(RealTimeDeathTest, AThreadThatSpinsEndsTheRunWithStatus3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithASpinner(0.3), testing::ExitedWithCode(3),
                "livelock: thread \"spinner\" has run for 0\\.[3-9] s of host time");
}

// A stop asked for (Ctrl-C) while such a thread holds the CPU ends the run at
// once with the stop's status, without waiting for the limit.
TEST(RealTimeDeathTest, AStopIsTakenWhileAThreadSpins) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithASpinner(60,
                                [](hh::Machine &m) {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                    m.quit(130);
                                }),
                testing::ExitedWithCode(130), "thread \"spinner\" holds the CPU; the run ends now");
}

// A thread that holds the CPU for half the limit ends nothing: the run goes on
// to its end. The process prints how it ended and leaves with its own status,
// so that a run ended from the watchdog (status 0 included) shows.
[[noreturn]] static void runAThreadThatHoldsTheCpuFor(double seconds) {
    Stick stick(false);
    Session run(stick, Session::bare(0.5));
    run.spawn("holder", 0x20, [seconds] {
        sceKernelDelayThread(1000);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {}
        return 0;
    });
    const int status = run.machine().run();
    std::fprintf(stderr, "the run ended at its end with status %d\n", status);
    std::fflush(stderr);
    std::_Exit(40 + status);
}

TEST(RealTimeDeathTest, AThreadThatHoldsTheCpuBelowTheLimitEndsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runAThreadThatHoldsTheCpuFor(1.0), testing::ExitedWithCode(40),
                "the run ended at its end with status 0");
}
