// The same inputs give the same run: trace and screens, byte for byte.
#include "handheld_test.hpp"

#include <gtest/gtest.h>

#include <fstream>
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
