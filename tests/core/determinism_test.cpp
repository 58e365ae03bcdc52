// The same inputs give the same run: trace and screens, byte for byte.
#include "handheld_test.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace hh::test;

TEST(Determinism, SameScriptTwiceGivesTheSameTraceAndScreens) {
    std::string traces[2];
    std::vector<std::uint32_t> screens[2][2];
    for (int i = 0; i < 2; i++) {
        Stick stick(true);
        Session::Options o;
        o.boot = true;
        o.until = 12;
        o.clock = "2026-03-01 23:59:55";
        Session run(stick, o);
        run.script("2 press DOWN\n+1 press CROSS\n");
        run.snapshot(1.5);
        run.snapshot(11.0);
        EXPECT_EQ(run.run(), 0);
        std::ostringstream all;
        for (auto &c : run.trace()) all << c.line << "\n";
        traces[i] = all.str();
        screens[i][0] = run.screen(1.5);
        screens[i][1] = run.screen(11.0);
    }
    EXPECT_GT(traces[0].size(), 1000u);
    EXPECT_TRUE(traces[0] == traces[1]) << "the traces differ";
    EXPECT_EQ(screens[0][0], screens[1][0]);
    EXPECT_EQ(screens[0][1], screens[1][1]);
    EXPECT_NE(screens[0][0], screens[0][1]); // the menu and, after CROSS, the program
}

// Drawing put off until a frame is looked at shows what drawing at once shows:
// Vigilo's Time View (with hundredths), Alarm Setup while UP steps the alarm,
// and the MP3 alarm ringing after the wake from sleep, screen by screen.
TEST(Determinism, FramesPutOffAreTheFramesDrawnAtOnce) {
    const std::vector<double> times = {6.5,  7.2,  8.02, 8.53, 9.3,  9.55, 9.8,  10.2,
                                       11.0, 13.0, 59.5, 61.0, 63.3, 66.8, 68.0, 69.5};
    std::map<double, std::vector<std::uint32_t>> screens[2];
    for (int atOnce = 0; atOnce < 2; atOnce++) {
        Stick stick(true);
        stick.write("ms0:/seplugins/VGPoweroffSupport.Qor", "0700"); // Alarm Setup starts at 07:00:00
        Session::Options o;
        o.until = 70;
        o.trace = false;
        o.drawAtOnce = atOnce == 1;
        Session run(stick, o);
        // Hundredths on, Alarm Setup, UP held for a minute's steps, armed for
        // 07:01, sleep; the alarm wakes it and CIRCLE held stops the tune.
        run.script("7.5 press TRIANGLE\n9 press RTRIGGER\n9.5 down UP\n+0.0167 up UP\n10.5 press CIRCLE\n"
                   "12 press START\n66 down CIRCLE\n67 up CIRCLE\n");
        for (double t : times) run.snapshot(t);
        ASSERT_EQ(run.run(), 0) << run.stderrText;
        for (double t : times) screens[atOnce][t] = run.screen(t);
    }
    for (double t : times) {
        ASSERT_EQ(screens[0][t].size(), 480u * 272u) << "no screen at " << t << " s";
        EXPECT_TRUE(screens[0][t] == screens[1][t]) << "the screens at " << t << " s differ";
    }
    // The screens change: the clock, the hundredths, Alarm Setup, the wake.
    std::set<std::vector<std::uint32_t>> distinct;
    for (double t : times) distinct.insert(screens[0][t]);
    EXPECT_GE(distinct.size(), 12u);
}
