// The controller's latch: a press lasts until a sample has taken it, so a
// button pressed and released between two samples is seen exactly once, and a
// button held is one press however often the front end hands it again.
#include "handheld_test.hpp"

#include "pspctrl.h"
#include "psppower.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

#include <utility>

using namespace hh::test;

namespace {

constexpr std::uint32_t X = PSP_CTRL_CROSS;

// Virtual time in the middle of frame n: vertical blanks (and samples) fall
// every 1001/60 ms from power-on.
std::uint64_t midFrame(double n) { return static_cast<std::uint64_t>((n + 0.5) * 1001000.0 / 60.0); }

struct LatchCase {
    const char *what;
    // What the front end hands, as (frame, buttons) in order; a fraction
    // places it between two samples.
    std::vector<std::pair<double, std::uint32_t>> hands;
    std::vector<std::uint32_t> samples; // X as sampled in frames 21 to 26
};

} // namespace

TEST(CtrlLatch, SamplesPressesOnceAndHeldButtonsAsHeld) {
    const LatchCase cases[] = {
        {"pressed and released in frame 20", {{20.1, X}, {20.2, 0}}, {X, 0, 0, 0, 0, 0}},
        {"pressed and released twice in frame 20", {{20.1, X}, {20.2, 0}, {20.3, X}, {20.4, 0}}, {X, 0, 0, 0, 0, 0}},
        {"held from frame 20 to 23, handed again and again",
         {{20.1, X}, {20.6, X}, {21.1, X}, {21.6, X}, {22.1, X}, {22.6, X}, {23.1, 0}},
         {X, X, X, 0, 0, 0}},
        {"held, released and pressed again between two samples",
         {{20.1, X}, {22.2, 0}, {22.3, X}, {24.1, 0}},
         {X, X, X, X, 0, 0}},
        {"pressed in frame 20, released in 21", {{20.1, X}, {21.1, 0}}, {X, 0, 0, 0, 0, 0}},
        {"held, handed again and released before the next sample",
         {{20.1, X}, {21.6, X}, {21.9, 0}},
         {X, 0, 0, 0, 0, 0}},
    };
    for (const LatchCase &c : cases) {
        Stick stick(false);
        Session run(stick, Session::bare(1.0));
        for (auto [frame, buttons] : c.hands)
            run.machine().at(midFrame(frame - 0.5), [b = buttons](hh::Machine &m) { m.setButtons(b); });
        std::vector<std::uint32_t> samples;
        for (int n = 21; n <= 26; n++)
            run.machine().at(midFrame(n), [&](hh::Machine &) {
                SceCtrlData pad{};
                sceCtrlPeekBufferPositive(&pad, 1);
                samples.push_back(pad.Buttons & X);
            });
        run.run();
        EXPECT_EQ(samples, c.samples) << c.what;
    }
}

// A button pressed and released while the device sleeps is no press of the
// program's when it wakes.
TEST(CtrlLatch, PressesWhileAsleepAreForgotten) {
    Stick stick(false);
    Session run(stick, Session::bare(3.0));
    hh::Machine &m = run.machine();
    hh::Power during = hh::Power::On;
    m.at(midFrame(10), [](hh::Machine &mm) { mm.powerSwitch(); });
    m.at(midFrame(40), [&](hh::Machine &mm) {
        during = mm.power();
        mm.setButtons(X);
        mm.setButtons(0);
        mm.powerSwitch();
    });
    std::uint32_t seen = 0;
    for (int n = 41; n <= 80; n++)
        m.at(midFrame(n), [&](hh::Machine &) {
            SceCtrlData pad{};
            sceCtrlPeekBufferPositive(&pad, 1);
            seen |= pad.Buttons & X;
        });
    run.run();
    ASSERT_EQ(during, hh::Power::Asleep);
    EXPECT_EQ(seen, 0u);
}

// A sampling cycle a program set ends with it at standby: the device starts
// again sampling at the vertical blank, and a press is seen.
TEST(CtrlLatch, ACycleSetBeforeStandbyEndsWithIt) {
    Stick stick(false);
    Session run(stick, Session::bare(3.0));
    hh::Machine &m = run.machine();
    bool first = true;
    run.spawn("cycle", 0x20, [&] {
        if (!std::exchange(first, false)) return 0;
        sceCtrlSetSamplingCycle(20000);
        sceKernelDelayThread(100000);
        return scePowerRequestStandby();
    });
    hh::Power standingBy = hh::Power::On;
    m.at(midFrame(30), [&](hh::Machine &mm) {
        standingBy = mm.power();
        mm.powerSwitch();
    });
    m.at(midFrame(60), [](hh::Machine &mm) { mm.setButtons(X); });
    std::uint32_t seen = 0;
    int cycle = -1;
    m.at(midFrame(61), [&](hh::Machine &) {
        SceCtrlData pad{};
        sceCtrlPeekBufferPositive(&pad, 1);
        seen = pad.Buttons & X;
        cycle = sceCtrlSetSamplingCycle(0);
    });
    run.run();
    ASSERT_EQ(standingBy, hh::Power::Standby);
    EXPECT_EQ(seen, X);
    EXPECT_EQ(cycle, 0) << "the cycle before standby was kept";
}
