// The launcher's options: what it refuses, and with which message.
#include "frontends.hpp"
#include "headless_options.hpp"
#include "options.hpp"

#include "front/headless/script.hpp"
#include "launcher_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Argument lists go through hh::parseOptions, which fills a LaunchOptions or sets an error text,
// and the outcome is compared with a table row or with fixed values. Refused lists are judged by a
// part of their message, accepted ones by the fields they leave behind. The steps after parsing,
// checkFiles for paths and endlessRun for runs without an end, take the filled options, so parsing
// has to succeed before them. The last test starts the launcher as a process and checks its exit
// status and its whole stderr.
struct Bad {
    std::vector<std::string> args;
    std::string message; // a part of the error
};

// Gives the first error, or an empty string when the options pass both steps. The result does not
// tell which step refused, so a check may move between parseOptions and checkFiles without a
// change to the table below.
std::string refusal(const std::vector<std::string> &args) {
    hh::LaunchOptions o;
    std::string error;
    // Paths are looked at only after the whole list has parsed, because checkFiles reads what
    // parseOptions stored in o.
    if (!hh::parseOptions(args, o, error)) return error;
    if (!hh::checkFiles(o, error)) return error;
    return "";
}

// An option accepted by mistake fails here too: refusal then returns an empty string, and find
// gives npos for a non-empty message in it.
TEST(LaunchOptions, BadOptionsAreRefusedNamingWhatIsWrong) {
    // Several limits are tried just past their edge: day 29 in February 2025, minute 60, second
    // 60, year 1969. For --until, 1e400 overflows a double and counts as no number, while 2e13 is
    // finite, over 600,000 years, and gets the message about a hundred years. The path rows expect
    // a machine without /nonexistent and with /etc/passwd as a file. The escape byte in an option
    // comes back as the text \x1B, so printing the message does not send it to the terminal.
    const Bad cases[] = {
        {{"--clock", "2026-02-30 12:00:00"}, "has the day 30 (February 2026 has 28 days)"},
        {{"--clock", "2025-02-29 12:00:00"}, "has the day 29 (February 2025 has 28 days)"},
        {{"--clock", "2026-04-31 07:00:00"}, "has the day 31 (April 2026 has 30 days)"},
        {{"--clock", "2026-13-01 07:00:00"}, "has the month 13"},
        {{"--clock", "2026-12-17 25:00:00"}, "has the hour 25"},
        {{"--clock", "2026-12-17 07:60:00"}, "has the minute 60"},
        {{"--clock", "2026-12-17 07:00:60"}, "has the second 60"},
        {{"--clock", "1969-12-31 23:59:59"}, "has the year 1969"},
        {{"--clock", "2026-12-17"}, "is not \"YYYY-MM-DD HH:MM:SS\""},
        {{"--clock", "2026-12-17 07:00:00x"}, "is not \"YYYY-MM-DD HH:MM:SS\""},
        {{"--until", "inf"}, "--until: \"inf\" is not a number of seconds"},
        {{"--until", "nan"}, "--until: \"nan\" is not a number"},
        {{"--until", "2e13"}, "--until: 2e13 seconds is more than a hundred years"},
        {{"--until", "1e400"}, "--until: \"1e400\" is not a number"},
        {{"--until", "-5"}, "--until: \"-5\" is not a number of seconds"},
        {{"--until", "0"}, "--until: the run needs more than 0 seconds"},
        {{"--until", "0x10"}, "--until: \"0x10\" is not a number"},
        {{"--until"}, "--until needs seconds"},
        {{"--speed", "inf"}, "--speed: \"inf\" is not a factor from 0.01 to 10000"},
        {{"--speed", "1e-300"}, "--speed: \"1e-300\" is not a factor"},
        {{"--speed", "0"}, "--speed: \"0\" is not a factor"},
        {{"--speed", "20000"}, "--speed: \"20000\" is not a factor"},
        {{"--speed", "2", "--virtual"}, "--speed and --virtual exclude each other"},
        {{"--screenshot", "5"}, "--screenshot: \"5\" is not SECONDS:FILE.png"},
        {{"--screenshot", "5:"}, "is not SECONDS:FILE.png"},
        {{"--screenshot", "inf:x.png"}, "--screenshot: \"inf\" is not a number of seconds"},
        {{"--screenshot", "5:/nonexistent/x.png"},
         "--screenshot: the folder /nonexistent of /nonexistent/x.png does not exist"},
        {{"--screenshot", "5:/"}, "--screenshot: / is a folder"},
        {{"--audio-out", "night.mp3"}, "--audio-out: night.mp3 ends neither in .wav nor in .flac"},
        {{"--audio-out", "/nonexistent/night.flac"}, "--audio-out: the folder /nonexistent of"},
        {{"--trace", "/nonexistent/t.json"}, "--trace: the folder /nonexistent of"},
        {{"--audio-out", "night.wav", "--trace", "./night.wav"},
         "--audio-out and --trace both name night.wav; give each a file of its own"},
        {{"--script", "/nonexistent/night.txt"}, "--script: /nonexistent/night.txt does not exist"},
        {{"--script", "/"}, "--script: / is a folder; name a script file"},
        {{"--flash0", "/nonexistent"}, "--flash0: /nonexistent does not exist"},
        {{"--ms0", "/nonexistent"}, "--ms0: /nonexistent does not exist"},
        {{"--ms0", "/etc/passwd"}, "--ms0: /etc/passwd is not a directory"},
        {{"--ms0", ""}, "--ms0 needs a directory"},
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--frob\x1b[2J\xff"}, "unknown option \"--frob\\x1B[2J\\xFF\""},
        {{"--frontend"}, "--frontend needs a front end's name"},
        {{"--frontend", "window", "--headless"},
         "--headless and --frontend window exclude each other: --headless is --frontend headless"},
        {{"--headless", "--frontend", "window"}, "--headless and --frontend window exclude each other"},
        // The GNU forms: a value after "=", an abbreviation of one option only.
        {{"--speed="}, "--speed needs a factor, like 10"},
        {{"--until=abc"}, "--until: \"abc\" is not a number of seconds"},
        {{"--clock"}, "--clock needs a time, like \"2026-12-17 22:55:00\""},
        {{"--help=yes"}, "--help takes no value: \"--help=yes\""},
        {{"--virtual=1"}, "--virtual takes no value: \"--virtual=1\""},
        {{"--s", "1"}, "option \"--s\" is ambiguous: it could be --speed, --script, --screenshot"},
        {{"--sc=x"}, "option \"--sc=x\" is ambiguous: it could be --script, --screenshot"},
        {{"-x"}, "unknown option \"-x\""},
        {{"--until", "5", "night.txt"}, "unexpected argument \"night.txt\": handheld takes only options"},
        {{"--", "--virtual"}, "unexpected argument \"--virtual\""},
    };
    for (const Bad &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        std::string error = refusal(c.args);
        EXPECT_NE(error.find(c.message), std::string::npos) << joined << "gave: \"" << error << "\"";
    }
}

TEST(LaunchOptions, GoodOptionsAreTaken) {
    hh::LaunchOptions o;
    std::string error;
    // 2028 is a leap year, so the 29th of February is taken here while the table above refuses it
    // for 2025. night.FLAC shows that the ending may be in capitals.
    ASSERT_TRUE(hh::parseOptions({"--headless", "--virtual", "--clock", "2028-02-29 22:55:00", "--until", "30000.5",
                                  "--screenshot", "27128:ringing.png", "--audio-out", "night.FLAC", "--boot"},
                                 o, error))
        << error;
    EXPECT_EQ(o.frontend, "headless");
    EXPECT_TRUE(o.config.virtualTime);
    // Asserted, not expected: the next lines read through the optional, which is undefined when it
    // is empty.
    ASSERT_TRUE(o.config.clock);
    EXPECT_EQ(o.config.clock->day, 29);
    EXPECT_EQ(o.config.clock->hour, 22);
    EXPECT_EQ(*o.config.untilSeconds, 30000.5);
    ASSERT_EQ(hh::headlessValues(o).shots.size(), 1u);
    EXPECT_EQ(hh::headlessValues(o).shots[0].first, 27128);
    EXPECT_EQ(hh::headlessValues(o).shots[0].second, "ringing.png");
    EXPECT_TRUE(o.config.launch.empty());
    EXPECT_TRUE(hh::checkFiles(o, error)) << error;

    // A new object for each further list, since parseOptions writes into the one it is given and
    // values from the parse above could remain.
    hh::LaunchOptions v;
    ASSERT_TRUE(hh::parseOptions({"--version"}, v, error));
    EXPECT_EQ(v.action, hh::LaunchOptions::Action::Version);
    hh::LaunchOptions r;
    ASSERT_TRUE(hh::parseOptions({"--speed", "0.5"}, r, error));
    EXPECT_FALSE(r.config.virtualTime);
    EXPECT_EQ(r.config.speed, 0.5);
    // The lowest factor of the range from 0.01 to 10000 still belongs to it.
    hh::LaunchOptions slowest;
    ASSERT_TRUE(hh::parseOptions({"--speed", "0.01"}, slowest, error)) << error;
    EXPECT_EQ(slowest.config.speed, 0.01);
}

// Each option's value given as "--name=value", or the option abbreviated, is
// taken as given in a word of its own.
TEST(LaunchOptions, TheGnuFormsAreTakenAsTheSeparateOnes) {
    // A row pairs two spellings of one request. An abbreviation has to fit one option: --spe
    // leaves only --speed, while --s and --sc are refused above as ambiguous. The row with two
    // --screenshot options checks that repeats are handled alike in both forms.
    const struct {
        std::vector<std::string> gnu, separate;
    } cases[] = {
        {{"--speed=10"}, {"--speed", "10"}},
        {{"--clock=2026-12-17 22:55:00", "--virtual", "--until=30.5"},
         {"--clock", "2026-12-17 22:55:00", "--virtual", "--until", "30.5"}},
        {{"--screenshot=9:menu.png", "--screenshot=10:b.png"},
         {"--screenshot", "9:menu.png", "--screenshot", "10:b.png"}},
        {{"--frontend=headless", "--script=night.txt", "--audio-out=n.flac", "--trace=t.json"},
         {"--frontend", "headless", "--script", "night.txt", "--audio-out", "n.flac", "--trace", "t.json"}},
        {{"--ms0=a", "--flash0=b"}, {"--ms0", "a", "--flash0", "b"}},
        {{"--spe", "2", "--head", "--bo"}, {"--speed", "2", "--headless", "--boot"}},
        {{"--vers"}, {"--version"}},
        {{"-h"}, {"--help"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gnu.front());
        hh::LaunchOptions a, b;
        std::string error;
        ASSERT_TRUE(hh::parseOptions(c.gnu, a, error)) << error;
        ASSERT_TRUE(hh::parseOptions(c.separate, b, error)) << error;
        // Compared field by field, so a new option is covered only once it has a row above and its
        // field a line here.
        EXPECT_EQ(a.action, b.action);
        EXPECT_EQ(a.config.speed, b.config.speed);
        EXPECT_EQ(a.config.virtualTime, b.config.virtualTime);
        EXPECT_EQ(a.config.untilSeconds, b.config.untilSeconds);
        // Presence first, then the minute, which is read only when both sides have a clock;
        // 22:55:00 gives 55 on both.
        EXPECT_EQ(a.config.clock.has_value(), b.config.clock.has_value());
        if (a.config.clock && b.config.clock) { EXPECT_EQ(a.config.clock->minute, b.config.clock->minute); }
        EXPECT_EQ(hh::headlessValues(a).shots, hh::headlessValues(b).shots);
        EXPECT_EQ(a.frontend, b.frontend);
        EXPECT_EQ(hh::headlessValues(a).script, hh::headlessValues(b).script);
        EXPECT_EQ(hh::headlessValues(a).audioOut, hh::headlessValues(b).audioOut);
        EXPECT_EQ(a.config.trace, b.config.trace);
        EXPECT_EQ(a.config.ms0, b.config.ms0);
        EXPECT_EQ(a.config.flash0, b.config.flash0);
        EXPECT_EQ(a.config.launch, b.config.launch);
    }
    // Each value is as given, not as the one before it.
    hh::LaunchOptions o;
    std::string error;
    // The loop compares two parses and would also pass if both lost the value, so one result is
    // held against a fixed number.
    ASSERT_TRUE(hh::parseOptions({"--speed=10"}, o, error)) << error;
    EXPECT_EQ(o.config.speed, 10);
}

// --headless is --frontend headless: the two together, in either order, are
// taken as one.
TEST(LaunchOptions, HeadlessTwiceNamedIsTaken) {
    const std::vector<std::string> cases[] = {
        {"--headless", "--frontend", "headless"},
        {"--frontend", "headless", "--headless"},
    };
    for (const auto &args : cases) {
        hh::LaunchOptions o;
        std::string error;
        EXPECT_TRUE(hh::parseOptions(args, o, error)) << args[0] << " first: " << error;
        EXPECT_EQ(o.frontend, "headless") << args[0] << " first";
    }
}

// endlessRun returns the reason for refusing, or an empty string. A reason is expected only when
// the front end is headless, the time is virtual, and neither --until nor a script that quits
// gives the run an end.
TEST(LaunchOptions, AHeadlessVirtualRunNeedsAnEnd) {
    struct Case {
        std::vector<std::string> args;
        bool scriptQuits;
        bool endless;
    } cases[] = {
        {{"--headless", "--virtual"}, false, true},
        {{"--headless", "--virtual"}, true, false},
        {{"--headless", "--virtual", "--until", "10"}, false, false},
        {{"--headless"}, false, false}, // real time: Ctrl-C ends it
        {{"--virtual"}, false, false},  // the window: closing it ends it
        {{"--frontend", "headless", "--virtual"}, false, true},
        {{"--frontend", "window", "--virtual"}, false, false},
    };
    // Kept in a variable for the whole loop: findFrontEnd returns a pointer that may lead into the
    // table, and a temporary would be gone after the call.
    const std::vector<hh::FrontEndChoice> table = hh::frontEnds();
    for (const Case &c : cases) {
        hh::LaunchOptions o;
        std::string error;
        ASSERT_TRUE(hh::parseOptions(c.args, o, error)) << error;
        const hh::FrontEndChoice *front = hh::findFrontEnd(table, o.frontend);
        ASSERT_TRUE(front) << o.frontend;
        std::string why = hh::endlessRun(o, front->personDriven, c.scriptQuits);
        EXPECT_EQ(!why.empty(), c.endless) << c.args.size() << " " << why;
        if (c.endless) { EXPECT_NE(why.find("--until"), std::string::npos) << why; }
    }
}

// Numbers read one way: --speed, --until and a script's times take and
// refuse the same texts.
TEST(LaunchOptions, OptionsAndScriptTimesShareOneNumberSyntax) {
    // Accepted texts must also lie between 0.01 and 10000, since --speed refuses values outside
    // that range whatever their spelling: .5, 1e2 (100) and 2.5E1 (25) fit, while 20000 would fail
    // the first check though it is a well-formed number.
    const struct {
        const char *text;
        bool taken;
    } cases[] = {
        {"10", true},     {"8.5", true},    {"+2", true},   {".5", true},        {"1e2", true},  {"2.5E1", true},
        {"0x10", false},  {"0X1p3", false}, {"inf", false}, {"+inf", false},     {"nan", false}, {"infinity", false},
        {"1e400", false}, {"1,5", false},   {"1_0", false}, {"++2", false},      {"+-2", false}, {"2e", false},
        {"1.2.3", false}, {".", false},     {"+", false},   {"\xd9\xa1", false},
    };
    for (const auto &c : cases) {
        hh::LaunchOptions o;
        std::string error;
        EXPECT_EQ(hh::parseOptions({"--speed", c.text}, o, error), c.taken) << "--speed " << c.text << ": " << error;
        EXPECT_EQ(hh::parseOptions({"--until", c.text}, o, error), c.taken) << "--until " << c.text << ": " << error;
        // The text becomes the time of a one-line script, as in "8.5 home"; the command stays the
        // same, so the number alone decides the result.
        EXPECT_EQ(hh::parseScript(std::string(c.text) + " home\n", error).has_value(), c.taken)
            << "script time " << c.text << ": " << error;
    }
}

// The launcher itself: a refused option is one line on stderr, pointing at
// --help, and status 2, before anything starts.
TEST(LaunchOptions, TheLauncherRefusesABadOptionWithOneLineAndStatus2) {
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char tmpl[] = "/tmp/vigilo-options-test-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    // The first row also lacks an end for its headless virtual run, yet the message is about
    // --speed: the missing value is reported first.
    const struct {
        const char *args, *said;
    } cases[] = {
        {"--headless --virtual --speed", "handheld: --speed needs a factor, like 10 (see handheld --help)\n"},
        {"--until=", "handheld: --until needs seconds, like 30 (see handheld --help)\n"},
        {"--frob=1", "handheld: unknown option \"--frob=1\" (see handheld --help)\n"},
        {"--boot=1", "handheld: --boot takes no value: \"--boot=1\" (see handheld --help)\n"},
    };
    for (const auto &c : cases) {
        launcher_test::LauncherRun r = launcher_test::runLauncher(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // Equality, not a search: a second line on stderr would fail the test.
        EXPECT_EQ(r.stderrText, c.said) << c.args;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
