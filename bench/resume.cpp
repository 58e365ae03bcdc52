// Resuming the window's handheld after it was closed with an alarm set: the
// host time a start takes to catch up the time it was closed, as the launcher
// does (MachineConfig::resume), on a stand-in host clock on which nothing
// waits. Vigilo sets the alarm for the next minute and stands by; the
// handheld is closed at once, so the alarm switches it on a minute into the
// closed time and it stays on, the plugin ringing over the system menu, for
// the rest of it: the most a catch-up of that length costs. What it costs per
// hour bounds how long past its time an alarm may be and still be caught up
// (kMissedAfterUs in handheld/kept_alarm.hpp). Each figure is the median with
// the min and max of the rounds.
// Usage: vigilo_resume IMAGE_DIR [ROUNDS]
#include "front/headless/script.hpp"
#include "host/machine.hpp"
#include "stats.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A host that never waits: a wait ends at once at the time asked.
class InstantHost : public hh::WallClock {
public:
    std::uint64_t t = 1000000000;
    std::uint64_t nowUs() override { return t; }
    void sleepUntil(std::uint64_t us) override { t = std::max(t, us); }
    std::int64_t localUs() override { return 0; }
};

hh::MachineConfig configFor(const fs::path &dir) {
    hh::MachineConfig config;
    config.ms0 = dir / "ms0";
    config.flash0 = dir / "flash0";
    config.clock = hh::DateTime{2026, 12, 17, 22, 0, 0}; // the RTC is not followed to the stand-in's
    return config;
}

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "vigilo_resume: %s\n", why.c_str());
    std::exit(1);
}

// Vigilo arms the alarm for 22:01 and stands by; the clocks then, on the
// stick in dir (a copy of the image, which keeps the alarm time).
hh::Resume standBy(const fs::path &image, const fs::path &dir) {
    fs::remove_all(dir);
    fs::copy(image, dir, fs::copy_options::recursive);
    hh::MachineConfig config = configFor(dir);
    config.untilSeconds = 20;
    hh::Machine machine(config);
    std::string error;
    auto lines = hh::parseScript("10 press RTRIGGER\n12 press CIRCLE\n14 press SELECT\n", error);
    if (!lines) fail("bad script: " + error);
    hh::scheduleScript(machine, *lines);
    machine.run();
    if (machine.power() != hh::Power::Standby || !machine.armedAlarm())
        fail("Vigilo did not stand by with the alarm armed; is the image in " + image.string() + " built?");
    return machine.resumePoint();
}

// Host seconds a start closed for closedHours takes to catch up.
double resumeOnce(const fs::path &stood, const hh::Resume &at, double closedHours) {
    fs::path dir = fs::temp_directory_path() / ("vigilo-resume-run-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(stood, dir, fs::copy_options::recursive);
    hh::MachineConfig config = configFor(dir);
    config.virtualTime = false;
    config.resume = at;
    config.resume->closedUs = static_cast<std::uint64_t>(closedHours * 3600e6);
    config.untilSeconds = closedHours * 3600 + 1;
    double seconds = 0;
    {
        hh::Machine machine(config);
        machine.setWallClock(std::make_shared<InstantHost>());
        auto start = std::chrono::steady_clock::now();
        int status = machine.run();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) fail("the resumed run ended with status " + std::to_string(status));
        if (machine.alarmRing().count != 1) fail("the alarm did not go off while it was closed");
    }
    fs::remove_all(dir);
    return seconds;
}

using bench::median;

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vigilo_resume IMAGE_DIR [ROUNDS]\n");
        return 2;
    }
    fs::path image = argv[1];
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!fs::exists(image / "ms0") || rounds < 1) {
        std::fprintf(stderr, "vigilo_resume: %s holds no staged image (ms0/), or rounds < 1\n", image.c_str());
        return 2;
    }
    fs::path stood = fs::temp_directory_path() / ("vigilo-resume-stood-" + std::to_string(getpid()));
    hh::Resume at = standBy(image, stood);
    for (double hours : {1.0, 8.0, 24.0}) {
        std::vector<double> s;
        for (int r = 0; r < rounds; r++) s.push_back(resumeOnce(stood, at, hours));
        double m = median(s);
        std::printf("closed %2.0f h, the alarm a minute in: caught up in %.2f s (%.2f to %.2f), %.2f s an hour\n",
                    hours, m, *std::min_element(s.begin(), s.end()), *std::max_element(s.begin(), s.end()), m / hours);
    }
    fs::remove_all(stood);
    return 0;
}
