// Scripts of the headless handheld: what parses, and what is refused.
#include "front/headless/script.hpp"
#include "pspctrl.h"

#include <gtest/gtest.h>

TEST(Script, ParsesTimesActionsAndButtons) {
    std::string error;
    auto lines = hh::parseScript("# start\n6.5 press CROSS\n+0.5 down LTRIGGER+UP   # hold\n\n+3 up UP\n"
                                 "10 shot a.png\n11 home\n12 power\n13 quit\n",
                                 error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 7u);
    EXPECT_EQ((*lines)[0].timeUs, 6500000u);
    EXPECT_EQ((*lines)[0].buttons, (std::uint32_t)PSP_CTRL_CROSS);
    EXPECT_EQ((*lines)[1].timeUs, 7000000u);
    EXPECT_EQ((*lines)[1].buttons, (std::uint32_t)(PSP_CTRL_LTRIGGER | PSP_CTRL_UP));
    EXPECT_EQ((*lines)[2].timeUs, 10000000u);
    EXPECT_EQ((*lines)[2].line, 5);
    EXPECT_EQ((*lines)[3].file, "a.png");
    EXPECT_EQ((*lines)[6].action, hh::ScriptLine::Action::Quit);
}

TEST(Script, RefusesBadLinesWithTheirNumber) {
    struct Case {
        const char *text, *error;
    } cases[] = {
        {"1 press\n", "line 1: press needs buttons"},
        {"1 down CROSS\n2 press CROSS+JUMP\n", "line 2: unknown button \"JUMP\""},
        {"soon press CROSS\n", "line 1: bad time \"soon\""},
        {"-1 press CROSS\n", "line 1: bad time \"-1\""},
        {"5 home\n4 home\n", "line 2: time 4 goes back"},
        {"1 dance\n", "line 1: unknown action \"dance\""},
        {"1 home now\n", "line 1: home takes no argument"},
        {"1\n", "line 1: a time without an action"},
        {"1 shot\n", "line 1: shot needs a file name"},
        {"1 press CROSS CIRCLE\n", "line 1: unexpected \"CIRCLE\""},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(hh::parseScript(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}
