// Scripts of the headless handheld: what parses, and what is refused.
#include "front/headless/script.hpp"
#include "host/buttons.hpp"
#include "pspctrl.h"

#include <gtest/gtest.h>

#include <string>

// Reads one script that mixes comments, a blank line, absolute and relative times and joined
// buttons. The expected values show that a "+" time counts from the entry before it, and that an
// entry keeps the number of its source line.
TEST(Script, ParsesTimesActionsAndButtons) {
    std::string error;
    auto lines = hh::parseScript("# start\n6.5 press CROSS\n+0.5 down LTRIGGER+UP   # hold\n\n+3 up UP\n"
                                 "10 shot a.png\n11 home\n12 power\n13 quit\n",
                                 error);
    // Both asserts stop the test here, since the checks below dereference the result and index up
    // to entry 6.
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 7u);
    EXPECT_EQ((*lines)[0].timeUs, 6500000u);
    EXPECT_EQ((*lines)[0].buttons, (std::uint32_t)PSP_CTRL_CROSS);
    // 6.5 s plus 0.5 s gives 7000000 us; the next entry adds 3 s and lands on 10000000. The shot
    // at 10 s has that same time, so equal times are accepted.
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
        {"0x10 press CROSS\n", "line 1: bad time \"0x10\""},
        {"+0x1 press CROSS\n", "line 1: bad time \"+0x1\""},
        {"inf press CROSS\n", "line 1: bad time \"inf\""},
        {"nan press CROSS\n", "line 1: bad time \"nan\""},
        {"1e400 press CROSS\n", "line 1: bad time \"1e400\""},
        {"++1 press CROSS\n", "line 1: bad time \"++1\""},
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
        // rfind from position 0 can match only at the start, so this is a prefix test: the message
        // may go on, for instance with the list of buttons.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}

// What a bad line echoes shows every byte: control characters, invalid UTF-8
// and a NUL escaped, valid UTF-8 kept, the message whole after a NUL.
TEST(Script, BadLinesAreEchoedWithEveryByteShown) {
    using namespace std::string_literals;
    // The text is a std::string, and the cases with a NUL use the s suffix, because a plain C
    // string would end at that NUL.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"1 press CROSS\x01\n", R"(line 1: unknown button "CROSS\x01" (buttons: )"},
        {"1 dance\x1b[2J\n", R"(line 1: unknown action "dance\x1B[2J" (down, up)"},
        {"1 jump\0now\n"s, R"(line 1: unknown action "jump\x00now" (down, up)"},
        {"1\0 home\n"s, R"(line 1: bad time "1\x00" (seconds like 6.5)"},
        {"1 press CROSS now\xff\xc0\xaf\n", R"(line 1: unexpected "now\xFF\xC0\xAF" after the action)"},
        {"1 press CROSS \xc3\xa9t\xc3\xa9\\\x7f\xc2\x85\n",
         "line 1: unexpected \"\xc3\xa9t\xc3\xa9\\\\\\x7F\\xC2\\x85\" after"},
        {"1 press CROSS \xed\xa0\x80\xf4\x90\x80\x80\n", R"(line 1: unexpected "\xED\xA0\x80\xF4\x90\x80\x80" after)"},
    };
    for (const Case &c : cases) {
        std::string error;
        // A failure prints the expected message, not the script text, which holds raw control
        // bytes.
        EXPECT_FALSE(hh::parseScript(c.text, error)) << c.error;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "gave: " << error;
        EXPECT_EQ(error.find('\0'), std::string::npos) << error;
    }
}

// One table names the buttons: each name and bit round-trips, the bits are
// the controller's twelve game buttons, and the parser knows every name and
// lists them all when it refuses one.
TEST(Script, KnowsAndListsEveryButtonOfTheTable) {
    std::uint32_t all = 0;
    for (const hh::ButtonName &b : hh::kButtonNames) {
        EXPECT_EQ(hh::buttonNamed(b.name), b.bit) << b.name;
        EXPECT_EQ(hh::buttonName(b.bit), b.name) << b.name;
        // Must come before the bit is added to the set, or each button would clash with itself.
        EXPECT_EQ(all & b.bit, 0u) << b.name << " shares its bit";
        all |= b.bit;
        std::string error;
        EXPECT_EQ(hh::parseButtons(std::string(b.name), error), b.bit) << b.name << ": " << error;
    }
    // Equality catches a button missing from the table as well as an extra one.
    EXPECT_EQ(all, static_cast<std::uint32_t>(PSP_CTRL_SELECT | PSP_CTRL_START | PSP_CTRL_UP | PSP_CTRL_RIGHT |
                                              PSP_CTRL_DOWN | PSP_CTRL_LEFT | PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER |
                                              PSP_CTRL_TRIANGLE | PSP_CTRL_CIRCLE | PSP_CTRL_CROSS | PSP_CTRL_SQUARE));
    // Names are case-sensitive, and 0 means no such button.
    EXPECT_EQ(hh::buttonNamed("cross"), 0u);
    EXPECT_EQ(hh::buttonName(PSP_CTRL_HOME), "");
    std::string error;
    // One unknown name voids the whole combination: the bit of CROSS is not returned.
    EXPECT_EQ(hh::parseButtons("CROSS+JUMP", error), 0u);
    // Compared in full, so this also fixes the order of the listed names.
    EXPECT_EQ(error, "unknown button \"JUMP\" (buttons: SELECT START UP RIGHT DOWN LEFT LTRIGGER RTRIGGER TRIANGLE "
                     "CIRCLE CROSS SQUARE, joined by +)");
}
