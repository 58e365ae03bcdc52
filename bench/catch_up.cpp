// Catching up: the host stops for a long while and the handheld runs the
// missed time through. Each case is run twice in a round on a stand-in host
// clock on which nothing really waits: with the stall, and without it (the
// floor: the same virtual time run as fast as the host can, as on virtual
// time). The rounds repeat; each figure is the median with the min and max of
// the host time a whole run took.
//   1. 8 hours of standby (armed by Vigilo, no alarm in that time);
//   2. 1 hour of the Time View.
// Usage: vigilo_catch_up IMAGE_DIR [ROUNDS]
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

// A host that never waits: a wait ends at once at the time asked; the wait
// that passes stallAt ends stallUs later.
class InstantHost : public hh::WallClock {
public:
    std::uint64_t t = 1000000000, stallAt = UINT64_MAX, stallUs = 0;
    std::uint64_t nowUs() override { return t; }
    void sleepUntil(std::uint64_t us) override {
        t = std::max(t, us);
        if (t >= stallAt) t += stallUs, stallAt = UINT64_MAX;
    }
    std::int64_t localUs() override { return 0; }
};

struct Case {
    const char *what;
    const char *script;
    double stallAt, stallSeconds, until;
};

// Host seconds one run took; the run's stick is a fresh copy of the image.
double runOnce(const fs::path &image, const Case &c, bool stall) {
    fs::path dir = fs::temp_directory_path() / ("vigilo-catch-up-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(image, dir, fs::copy_options::recursive);
    hh::MachineConfig config;
    config.ms0 = dir / "ms0";
    config.flash0 = dir / "flash0";
    config.clock = hh::DateTime{2026, 12, 17, 22, 0, 0};
    config.virtualTime = false;
    config.untilSeconds = c.until;
    double seconds = 0;
    {
        hh::Machine machine(config);
        auto host = std::make_shared<InstantHost>();
        if (stall) {
            host->stallAt = host->t + static_cast<std::uint64_t>(c.stallAt * 1e6);
            host->stallUs = static_cast<std::uint64_t>(c.stallSeconds * 1e6);
        }
        machine.setWallClock(host);
        std::string error;
        auto lines = hh::parseScript(c.script, error);
        if (!lines) {
            std::fprintf(stderr, "vigilo_catch_up: bad script: %s\n", error.c_str());
            std::exit(1);
        }
        hh::scheduleScript(machine, *lines);
        auto start = std::chrono::steady_clock::now();
        int status = machine.run();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            std::fprintf(stderr, "vigilo_catch_up: %s: the run ended with status %d\n", c.what, status);
            std::exit(1);
        }
    }
    fs::remove_all(dir);
    return seconds;
}

std::string stats(std::vector<double> v) {
    // "median s (min to max)"
    std::sort(v.begin(), v.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.3f s (%.3f to %.3f)", bench::median(v), v.front(), v.back());
    return buf;
}

using bench::median;

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vigilo_catch_up IMAGE_DIR [ROUNDS]\n");
        return 2;
    }
    fs::path image = argv[1];
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!fs::exists(image / "ms0") || rounds < 1) {
        std::fprintf(stderr, "vigilo_catch_up: %s holds no staged image (ms0/), or rounds < 1\n", image.c_str());
        return 2;
    }
    // Vigilo's alarm set about nine hours on (UP held for 545 frames from
    // 22:01), armed, standby at 25 s; the stall covers the next 8 hours.
    const Case cases[] = {
        {"8 h of standby", "10 press RTRIGGER\n12 down UP\n+9.1 up UP\n23 press CIRCLE\n25 press SELECT\n", 30,
         8 * 3600, 8 * 3600 + 40},
        {"1 h of the Time View", "", 10, 3600, 3600 + 12},
    };
    const double aims[] = {0.5, 10};
    for (std::size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        std::vector<double> caught, floor;
        for (int r = 0; r < rounds; r++) {
            caught.push_back(runOnce(image, c, true));
            floor.push_back(runOnce(image, c, false));
        }
        std::vector<double> ratio;
        for (int r = 0; r < rounds; r++) ratio.push_back(caught[r] / floor[r]);
        double m = median(caught);
        std::printf("%s: the run with the stall %s, %.2fx the same run without it %s; aim < %g s: %s\n", c.what,
                    stats(caught).c_str(), median(ratio), stats(floor).c_str(), aims[k],
                    m < aims[k] ? "met" : "MISSED");
    }
    return 0;
}
