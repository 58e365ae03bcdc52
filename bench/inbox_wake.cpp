// How soon a message posted from another host thread takes effect while the
// device sleeps in real time, on the host's own clock: as Ctrl-C does, the
// launcher's signal thread posting to the running machine. The driver then
// waits for the wall clock (the next off tick, up to 100 ms away); the post
// ends that wait. Each post is made at a random moment of the wait; the figure
// is the host time from the post to the message running on the machine's
// thread: the median with the min and max.
// Usage: vigilo_inbox_wake [POSTS]   (default 50)
#include "host/machine.hpp"
#include "stats.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The aim: a stop asked for takes effect within this, host time.
constexpr double kAimMs = 20;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char **argv) {
    const int posts = argc > 1 ? std::atoi(argv[1]) : 50;
    if (posts < 1) {
        std::fprintf(stderr, "vigilo_inbox_wake: POSTS must be a number of posts (1 or more), not %s\n", argv[1]);
        return 2;
    }
    // Nothing runs on the device: an empty stick and flash of its own.
    fs::path dir = fs::temp_directory_path() / ("vigilo-inbox-wake-" + std::to_string(getpid()));
    fs::create_directories(dir / "ms0");
    fs::create_directories(dir / "flash0");
    hh::MachineConfig config;
    config.ms0 = dir / "ms0";
    config.flash0 = dir / "flash0";
    config.clock = hh::DateTime{2026, 12, 17, 22, 0, 0};
    config.virtualTime = false;
    config.launch.clear();
    config.systemMenu = false;
    std::vector<double> delays;
    {
        hh::Machine machine(config);
        std::atomic<bool> asleep{false};
        machine.at(50000, [](hh::Machine &m) { m.powerSwitch(); });
        machine.at(100000, [&asleep](hh::Machine &) { asleep = true; });
        std::thread poster([&] {
            while (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::mt19937 random(12345);
            std::uniform_int_distribution<int> pause(0, 100000);
            for (int i = 0; i < posts; i++) {
                std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
                std::atomic<bool> ran{false};
                Clock::time_point taken;
                const Clock::time_point posted = Clock::now();
                machine.post([&](hh::Machine &) {
                    taken = Clock::now();
                    ran = true;
                });
                while (!ran) std::this_thread::sleep_for(std::chrono::microseconds(200));
                delays.push_back(ms(taken - posted));
            }
            machine.quit(0);
        });
        const int status = machine.run();
        poster.join();
        if (status != 0) {
            std::fprintf(stderr, "vigilo_inbox_wake: the run ended with status %d\n", status);
            return 1;
        }
        if (machine.power() != hh::Power::Asleep) {
            std::fprintf(stderr, "vigilo_inbox_wake: the device was not asleep at the end; the figure is wrong\n");
            return 1;
        }
    }
    fs::remove_all(dir);
    std::sort(delays.begin(), delays.end());
    const double median = bench::median(delays);
    std::printf("a post while the device sleeps, to its message running (%d posts): %.3f ms (%.3f to %.3f); "
                "aim: max < %.0f ms (%s)\n",
                posts, median, delays.front(), delays.back(), kAimMs, delays.back() < kAimMs ? "met" : "MISSED");
    return 0;
}
