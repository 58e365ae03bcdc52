// The example night (examples/night.txt) end to end: Vigilo set to 06:30 with
// the keys at 22:55, armed, standby; the alarm switches the handheld on, the
// plugin rings in the minute of 06:30 and SQUARE stops it. Once in-process,
// and twice through the launcher as the README runs it: the same result.
#include "handheld_test.hpp"
#include "host_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace hh::test;

namespace {

using launcher_test::readFile;

const double k0630 = 7 * 3600 + 35 * 60; // 06:30:00, in seconds after 22:55:00
const double kSquare = k0630 + 60;       // the script holds SQUARE from 06:31:00

// The vertical hand of the plugin's clock icon, drawn while it rings.
bool iconShown(const std::vector<std::uint32_t> &screen) { return (screen.at(125 * 480 + 240) & 0xffffff) == 0x00ff00; }

TEST(ExampleNight, RingsAt0630AndStopsAtSquare) {
    Stick stick;
    Session::Options o;
    o.clock = "2026-12-17 22:55:00";
    o.until = kSquare + 30; // the script quits before
    o.trace = false;
    Session run(stick, o);
    run.script(readFile(EXAMPLE_NIGHT));
    // The plugin's passes do not wait for the display, and the menu repaints
    // after every vertical blank: the icon shows in some moments of a frame.
    std::vector<double> ringing;
    for (int k = 0; k < 50; k++) ringing.push_back(kSquare - 20 + 0.001 * k);
    for (double t : ringing) run.snapshot(t);
    run.snapshot(kSquare + 5);
    ASSERT_EQ(run.run(), 0) << run.stderrText;

    EXPECT_EQ(stick.read("ms0:/seplugins/VGPoweroffSupport.Qor"), "0630");
    std::vector<std::pair<double, double>> night;
    for (auto span : run.sound.spans(200, 1.0))
        if (span.first > 60) night.push_back(span);
    ASSERT_EQ(night.size(), 1u) << "one ringing, and nothing else during the night";
    EXPECT_GE(night[0].first, k0630);
    EXPECT_LT(night[0].first, k0630 + 30);
    EXPECT_GE(night[0].second, kSquare);
    EXPECT_LT(night[0].second, kSquare + 1.5);
    EXPECT_LT(run.sound.rms(kSquare + 2, kSquare + 10), 1.0);
    EXPECT_TRUE(std::any_of(ringing.begin(), ringing.end(), [&](double t) { return iconShown(run.screen(t)); }));
    EXPECT_FALSE(iconShown(run.screen(kSquare + 5)));
}

TEST(ExampleNight, TheLaunchersRunGivesTheSameResultTwiceAndLeavesNoMemoryStick) {
    char tmpl[] = "/tmp/vigilo-night-test-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl), tmp = dir / "tmp";
    fs::create_directories(tmp);
    std::string shots[2];
    for (int i = 0; i < 2; i++) {
        fs::path shot = dir / ("ringing" + std::to_string(i) + ".png");
        std::string command = "TMPDIR='" + tmp.string() + "' '" + std::string(HANDHELD) +
                              "' --headless --virtual --clock '2026-12-17 22:55:00' --script '" +
                              std::string(EXAMPLE_NIGHT) + "' --screenshot " + std::to_string(int(kSquare - 20)) +
                              ":'" + shot.string() + "' 2>'" + (dir / "stderr.txt").string() + "'";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(dir / "stderr.txt");
        EXPECT_NE(readFile(dir / "stderr.txt")
                      .find(std::string("a fresh copy of ") + VIGILO_IMAGE_MS0 + ", removed at the end"),
                  std::string::npos);
        EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary memory stick is removed";
        shots[i] = readFile(shot);
        EXPECT_FALSE(shots[i].empty());
    }
    EXPECT_EQ(shots[0], shots[1]);
    fs::remove_all(dir);
}

} // namespace
