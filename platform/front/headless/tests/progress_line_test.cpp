// The progress line of a headless run: its text, and its updates coming from
// the host's clock while the device is off and gets no frames.
#include "front/headless/progress_line.hpp"
#include "host/machine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <semaphore>
#include <string>
#include <unistd.h>
#include <vector>

namespace hh {
namespace {

constexpr std::uint64_t kS = 1000000;
// 2026-12-17 22:55:00 on the device's clock, local µs since 1970.
constexpr std::int64_t kRtcS = 1000000;
constexpr std::int64_t kEvening = (20804LL * 86400 + 22 * 3600 + 55 * 60) * kRtcS;

TEST(ProgressLine, SaysTheClockTheTimeReachedAndTheSpeed) {
    const struct {
        std::int64_t rtcUs;
        Power power;
        std::uint64_t nowUs;
        std::optional<std::uint64_t> untilUs;
        std::uint64_t hostUs;
        const char *text;
    } cases[] = {
        {kEvening + 42 * kRtcS, Power::On, 42 * kS, 600 * kS, 2 * kS, "22:55:42, 42 s of 10 min 0 s, 21x"},
        {kEvening + 19050 * kRtcS, Power::Standby, 19020 * kS, 27370 * kS, 10 * kS,
         "04:12:30 in standby, 5 h 17 min of 7 h 36 min, 1902x"},
        {kEvening + 3600 * kRtcS, Power::Asleep, 3599 * kS, std::nullopt, 3 * kS / 2,
         "23:55:00 asleep, 59 min 59 s, 2399x"},
        {kEvening + 90 * kRtcS, Power::On, 90 * kS, std::nullopt, 40 * kS, "22:56:30, 1 min 30 s, 2.2x"},
        {kEvening, Power::On, 0, 5 * kS, 0, "22:55:00, 0 s of 5 s"}, // no host time yet: no speed
        {-kRtcS, Power::On, 0, std::nullopt, 0, "23:59:59, 0 s"},
    };
    for (const auto &c : cases) EXPECT_EQ(progressText(c.rtcUs, c.power, c.nowUs, c.untilUs, c.hostUs), c.text);
}

// A handheld on an empty memory stick and flash: the system menu.
struct EmptyHandheld {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("progress_line_test." + std::to_string(getpid()));
    MachineConfig config;
    EmptyHandheld() {
        std::filesystem::create_directories(dir / "ms0");
        std::filesystem::create_directories(dir / "flash0");
        config.ms0 = dir / "ms0";
        config.flash0 = dir / "flash0";
        config.clock = DateTime{2026, 12, 17, 22, 55, 0};
        config.launch = "";
    }
    ~EmptyHandheld() { std::filesystem::remove_all(dir); }
};

// A night asleep: no frames come, yet the timer's ticks (here one a scheduled
// action lets go, on a host clock of the test's) each give a line with the
// device's clock and power then; the last line at the end ends with a newline,
// over what the line held before.
TEST(ProgressLine, UpdatesFromTheHostClockWhileTheDeviceIsAsleep) {
    EmptyHandheld handheld;
    handheld.config.untilSeconds = 8 * 3600;
    Machine m(handheld.config);

    std::vector<std::string> written;
    std::atomic<std::uint64_t> hostUs{0};
    std::binary_semaphore tick{0}, posted{0};
    std::atomic<bool> over{false};
    int waits = 0;
    ProgressSetup setup;
    setup.write = [&](const std::string &text) { written.push_back(text); };
    setup.hostUs = [&] { return hostUs.load(); };
    setup.wait = [&] {
        if (waits++ > 0) posted.release(); // the tick before it was posted
        tick.acquire();
        return !over;
    };
    ProgressLine line(setup);
    m.addFrontEnd(&line);

    int frames = 0;
    struct Frames : FrontEnd {
        int *count;
        void frame(const FrameInfo &) override { ++*count; }
        bool wantsPixels() const override { return false; }
    } counter;
    counter.count = &frames;
    m.addFrontEnd(&counter);

    Power asleep = Power::On;
    int framesAsleep = -1;
    m.at(kS, [](Machine &mm) { mm.powerSwitch(); });
    m.at(3600 * kS, [&](Machine &mm) {
        asleep = mm.power();
        framesAsleep = frames;
    });
    // The timer ticks after 2 h and 5 h of the device's time, the host having
    // taken 1 s and then 2 s.
    for (auto [at, host] : {std::pair{2 * 3600 * kS, kS}, std::pair{5 * 3600 * kS, 2 * kS}})
        m.at(at, [&, host](Machine &) {
            hostUs = host;
            tick.release();
            posted.acquire();
        });
    m.at(7 * 3600 * kS, [&](Machine &) {
        hostUs = 4 * kS;
        over = true;
        tick.release();
    });
    m.run();

    EXPECT_EQ(asleep, Power::Asleep);
    EXPECT_EQ(frames, framesAsleep) << "no frames while asleep on virtual time";
    const std::string l1 = "handheld: 00:55:00 asleep, 2 h 0 min of 8 h 0 min, 7200x";
    const std::string l2 = "handheld: 03:55:00 asleep, 5 h 0 min of 8 h 0 min, 9000x";
    const std::string last = "handheld: 06:55:00 asleep, 8 h 0 min of 8 h 0 min, 7200x, done";
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], l1 + "\r");
    EXPECT_EQ(written[1], l2 + "\r");
    EXPECT_EQ(written[2], last + "\n");
}

TEST(ProgressLine, OnlyOnATerminal) {
    EXPECT_EQ(progressLineIfTerminal(false), nullptr);
    EXPECT_NE(progressLineIfTerminal(true), nullptr);
}

} // namespace
} // namespace hh
