// The launcher's front-end table: which entry a name picks, what an unknown
// or unavailable name is told, the options an entry declares, and --frontend
// headless run as --headless is.
#include "frontends.hpp"
#include "launcher_run.hpp"
#include "options.hpp"
#include "usage.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using launcher_test::LauncherRun;
using launcher_test::readFile;
using launcher_test::runLauncher;

hh::FrontEndChoice entry(const std::string &name, const std::string &unavailable) {
    hh::FrontEndChoice c;
    c.name = name;
    c.unavailable = unavailable;
    return c;
}

TEST(FrontEndTable, ANameChoosesItsEntryAndOthersAreToldWhy) {
    // A build without the window: its entry listed, with the reason.
    const std::vector<hh::FrontEndChoice> table = {
        entry("window", "this build has no window (it was built without SDL); run with --headless"),
        entry("headless", ""), entry("tty", "")};
    struct Case {
        std::string name;
        std::string chosen; // empty: refused
        std::string error;  // a part of the refusal
    } cases[] = {
        {"headless", "headless", ""},
        {"tty", "tty", ""},
        {"window", "", "this build has no window (it was built without SDL); run with --headless"},
        {"", "", "this build has no window"}, // the default is the first entry
        {"Headless", "",
         "--frontend: there is no front end \"Headless\"; the front ends are "
         "window (not in this build), headless, tty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("--frontend \"" + c.name + "\"");
        std::string error;
        const hh::FrontEndChoice *chosen = hh::chooseFrontEnd(table, c.name, error);
        EXPECT_EQ(chosen ? chosen->name : "", c.chosen);
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// An option an entry declares is parsed, refused and listed under the
// entry's name in --help as the launcher's own are, its value kept in a
// record of the entry's own that its maker reads; without the entry the
// launcher does not know it.
TEST(FrontEndTable, AnEntrysOptionsComeFromItsEntry) {
    struct TtyValues {
        int rows = 0;
    };
    hh::FrontEndChoice tty = entry("tty", "");
    tty.options.push_back({"rows", "a number of rows, like 24", "--rows N", "the terminal's rows",
                           [](const std::string &v, hh::LaunchOptions &o, std::string &error) {
                               if (v != "24") {
                                   error = "--rows: only 24";
                                   return false;
                               }
                               o.frontEnds.of<TtyValues>().rows = 24;
                               return true;
                           }});
    auto rowsMade = std::make_shared<int>(-1); // the rows the maker was given
    tty.make = [rowsMade](const hh::LaunchOptions &o, std::string &) -> std::unique_ptr<hh::FrontEnd> {
        *rowsMade = o.frontEnds.of<TtyValues>().rows;
        return nullptr;
    };
    const std::vector<hh::FrontEndChoice> withTty = {hh::headlessFrontEnd(), tty};
    const struct {
        std::vector<std::string> args;
        std::string error; // empty: taken
        int rows;          // what the maker gets
    } cases[] = {
        {{"--rows", "24"}, "", 24},
        {{"--row=24", "--headless"}, "", 24},
        {{"--rows"}, "--rows needs a number of rows, like 24", 0},
        {{"--rows", "25"}, "--rows: only 24", 0},
        {{"--r", "24"}, "", 24},
        {{"--headless"}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front());
        hh::LaunchOptions o;
        std::string error;
        EXPECT_EQ(hh::parseOptions(c.args, withTty, o, error), c.error.empty()) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        withTty[1].make(o, error);
        EXPECT_EQ(*rowsMade, c.rows);
    }
    hh::LaunchOptions o;
    std::string error;
    EXPECT_FALSE(hh::parseOptions({"--rows", "24"}, {hh::headlessFrontEnd()}, o, error));
    EXPECT_EQ(error, "unknown option \"--rows\"");
    // The headless entry's options are its own: a table without it has no --script.
    EXPECT_FALSE(hh::parseOptions({"--script", "night.txt"}, {tty}, o, error));
    EXPECT_EQ(error, "unknown option \"--script\"");

    testing::internal::CaptureStdout();
    hh::printHelp(withTty, "handheld");
    const std::string help = testing::internal::GetCapturedStdout();
    const auto ttys = help.find("Options of the tty front end");
    ASSERT_NE(ttys, std::string::npos) << help;
    EXPECT_NE(help.find("  --rows N                  the terminal's rows\n", ttys), std::string::npos) << help;
    EXPECT_LT(help.find("Options of the headless front end"), ttys) << help;
    EXPECT_LT(help.find("  --script FILE "), ttys) << help;
}

TEST(FrontEndTable, TheLaunchersTableHasTheWindowFirstAndHeadless) {
    const std::vector<hh::FrontEndChoice> table = hh::frontEnds();
    ASSERT_GE(table.size(), 2u); // and any other entry
    EXPECT_EQ(table[0].name, "window");
    EXPECT_TRUE(table[0].personDriven) << "the window keeps its memory stick";
    std::string error;
    const hh::FrontEndChoice *headless = hh::chooseFrontEnd(table, "headless", error);
    ASSERT_TRUE(headless) << error;
    EXPECT_FALSE(headless->personDriven) << "a headless run gets a fresh memory stick";
    hh::LaunchOptions o;
    o.config.virtualTime = false; // on virtual time, a terminal gets a progress line (progress_test.cpp)
    EXPECT_EQ(headless->make(o, error), nullptr) << "headless in real time adds no front end";
    EXPECT_EQ(error, "");
    // --headless picks the same entry.
    ASSERT_TRUE(hh::parseOptions({"--headless"}, o, error)) << error;
    EXPECT_EQ(hh::findFrontEnd(table, o.frontend), headless);
}

TEST(FrontEndTable, FrontendHeadlessRunsAsHeadlessDoes) {
    char tmpl[] = "/tmp/vigilo-frontends-test-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    std::string trace[2], shot[2], said[2];
    const char *spellings[] = {"--headless", "--frontend headless"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(spellings[i]);
        const fs::path t = dir / ("trace" + std::to_string(i) + ".jsonl");
        const fs::path s = dir / ("shot" + std::to_string(i) + ".png");
        LauncherRun r = runLauncher(dir, std::string(spellings[i]) +
                                             " --virtual --clock '2026-12-17 07:00:00' --until 3 --screenshot 2:'" +
                                             s.string() + "' --trace '" + t.string() + "'");
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_NE(r.stderrText.find("a fresh copy of "), std::string::npos) << r.stderrText;
        trace[i] = readFile(t);
        shot[i] = readFile(s);
        EXPECT_FALSE(trace[i].empty());
        EXPECT_EQ(shot[i].substr(1, 3), "PNG");
        // Both need an end on virtual time, and say so alike.
        said[i] = runLauncher(dir, std::string(spellings[i]) + " --virtual").stderrText;
    }
    EXPECT_EQ(trace[0], trace[1]);
    EXPECT_EQ(shot[0], shot[1]);
    EXPECT_EQ(said[0], said[1]);
    EXPECT_NE(said[0].find("needs an end"), std::string::npos) << said[0];

    // An unknown name is refused, naming every entry of the table.
    std::string known;
    for (const hh::FrontEndChoice &c : hh::frontEnds())
        known += (known.empty() ? "" : ", ") + c.name + (c.unavailable.empty() ? "" : " (not in this build)");
    LauncherRun unknown = runLauncher(dir, "--frontend no-such --virtual --until 1");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.stderrText, "handheld: --frontend: there is no front end \"no-such\"; the front ends are " +
                                      known + " (see handheld --help)\n");
    EXPECT_NE(known.find("window"), std::string::npos);
    EXPECT_NE(known.find("headless"), std::string::npos);
    fs::remove_all(dir);
}

} // namespace
