// The owner rule: the machine belongs to the thread that runs it, and another
// thread reaches it only through quit() and post(), which the core takes
// at its next step on its own thread. Run under the thread sanitizer (the tsan
// preset), these also check that nothing else of the machine is touched from
// the other thread.
#include "handheld_test.hpp"
#include "host_clock.hpp"

#include "pspctrl.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace hh::test;

namespace {

// Long enough that a run which never takes what another thread posts fails
// its test plainly, short enough that it still ends.
constexpr double kLongRunSeconds = 3600;

// A guest thread that keeps virtual time moving and says when it runs.
void spawnTicker(Session &run, std::atomic<bool> &started) {
    run.spawn("ticker", 0x20, [&started] {
        for (;;) {
            started = true;
            sceKernelDelayThread(10000);
        }
        return 0;
    });
}

} // namespace

TEST(Inbox, AQuitFromAnotherThreadEndsTheRunWithItsStatus) {
    Stick stick(false);
    Session run(stick, Session::bare(kLongRunSeconds));
    std::atomic<bool> started{false};
    spawnTicker(run, started);
    hh::Machine &m = run.machine();
    std::thread stopper([&] {
        while (!started) std::this_thread::yield();
        m.quit(42);
    });
    const int status = run.run();
    stopper.join();
    EXPECT_EQ(status, 42);
    EXPECT_LT(m.nowUs(), us(kLongRunSeconds)) << "the run went on to its end";
}

TEST(Inbox, AMessageFromAnotherThreadRunsOnTheMachinesThread) {
    Stick stick(false);
    Session run(stick, Session::bare(kLongRunSeconds));
    std::atomic<bool> started{false};
    unsigned seen = 0; // written on the machine's thread, read after the run
    run.spawn("reader", 0x20, [&] {
        SceCtrlData pad{};
        for (;;) {
            started = true;
            sceCtrlPeekBufferPositive(&pad, 1);
            if (pad.Buttons) break;
            sceKernelDelayThread(10000);
        }
        seen = pad.Buttons;
        hh::Machine::current()->quit(7);
        return 0;
    });
    hh::Machine &m = run.machine();
    std::thread::id ranOn;
    std::thread poster([&] {
        while (!started) std::this_thread::yield();
        m.post([&ranOn](hh::Machine &machine) {
            ranOn = std::this_thread::get_id();
            machine.setButtons(PSP_CTRL_CIRCLE);
        });
    });
    const int status = run.run();
    poster.join();
    EXPECT_EQ(status, 7) << "the reader never saw the buttons posted";
    EXPECT_EQ(seen, static_cast<unsigned>(PSP_CTRL_CIRCLE));
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "the message ran on another thread than the machine's";
}

// Messages posted between two steps of the core (here all before the
// first) all run, in the order they were posted.
TEST(Inbox, MessagesPostedBetweenStepsAllRunInOrder) {
    Stick stick(false);
    Session run(stick, Session::bare(1));
    hh::Machine &m = run.machine();
    std::vector<int> ran;
    for (int n : {1, 2, 3}) m.post([&ran, n](hh::Machine &) { ran.push_back(n); });
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A post wakes the clock the driver waits on, the one set by setWallClock,
// so that the loop takes it at once instead of at the end of its wait.
TEST(Inbox, APostWakesTheClockTheRunLoopWaitsOn) {
    struct WokenClock : HostClock {
        int wakes = 0;
        void wake() override { wakes++; }
    };
    Stick stick(false);
    Session run(stick, Session::bare(1));
    hh::Machine &m = run.machine();
    auto clock = std::make_shared<WokenClock>();
    m.setWallClock(clock);
    bool ran = false;
    std::thread poster([&] { m.post([&ran](hh::Machine &) { ran = true; }); });
    poster.join();
    EXPECT_EQ(clock->wakes, 1) << "a post did not wake the machine's clock";
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_TRUE(ran);
}
