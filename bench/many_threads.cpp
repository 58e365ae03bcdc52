// Many sleeping threads: what threads that wait for ever cost the rest of a
// run. A guest thread creates and starts N threads that each go to sleep at
// once (they have the better priority, so each start hands them the CPU) and
// are never woken; then it sleeps one second of virtual time, through the 60
// vertical blanks and the other events of that second. Each case is held
// against the same run with 1 sleeping thread (the floor), measured in the
// same round: the second of virtual time as a ratio to the floor's second, and
// the creation as host time per thread. The rounds repeat; each figure is the
// median with the min and max.
// Usage: vigilo_threads [ROUNDS] [N...]   (default: 3 rounds, N = 8000 20000)
#include "guest_runner.hpp"

#include "pspthreadman.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
    double create = 0; // host seconds to create and start the sleepers
    double second = 0; // host seconds of the one second of virtual time after
    double whole = 0;  // host seconds of the whole run, power-on to the end of every thread
};

int sleeper(SceSize, void *) { return sceKernelSleepThread(); }

// One run with n sleeping threads; exits on a failure of the handheld.
Run runOnce(const fs::path &dir, int n) {
    Run r;
    const auto start = Clock::now();
    const int result = hh::bench::runAsGuest(dir / "ms0", dir / "flash0", [&] {
        const auto created = Clock::now();
        for (int i = 0; i < n; i++) {
            const SceUID id = sceKernelCreateThread("sleeper", sleeper, 0x18, 0x1000, 0, nullptr);
            if (id < 0 || sceKernelStartThread(id, 0, nullptr) < 0) {
                std::fprintf(stderr, "vigilo_threads: sleeping thread %d of %d did not start (error %08X)\n", i + 1, n,
                             static_cast<unsigned>(id));
                return 1;
            }
        }
        r.create = since(created);
        const auto slept = Clock::now();
        sceKernelDelayThread(1000000);
        r.second = since(slept);
        return 0;
    });
    r.whole = since(start);
    if (result != 0) {
        std::fprintf(stderr, "vigilo_threads: the run with %d sleeping threads failed (see above)\n", n);
        std::exit(1);
    }
    return r;
}

struct Stats {
    double median, min, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {median, v.front(), v.back()};
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::vector<int> counts;
    for (int i = 2; i < argc; i++) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {8000, 20000};
    if (rounds < 1 || std::any_of(counts.begin(), counts.end(), [](int n) { return n < 1; })) {
        std::fprintf(stderr, "usage: vigilo_threads [ROUNDS] [N...]: ROUNDS and each N at least 1\n");
        return 2;
    }
    // The handheld needs a memory stick and a flash; nothing is read from them.
    const fs::path dir = fs::temp_directory_path() / ("vigilo-threads-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(dir / "ms0", ec);
    fs::create_directories(dir / "flash0", ec);
    if (ec) {
        std::fprintf(stderr,
                     "vigilo_threads: cannot make the scratch folders under %s: %s; check that it is writable\n",
                     dir.c_str(), ec.message().c_str());
        return 1;
    }
    for (int n : counts) {
        std::vector<double> second, floor, ratio, perThread, whole;
        for (int r = 0; r < rounds; r++) {
            const Run many = runOnce(dir, n), one = runOnce(dir, 1);
            second.push_back(many.second);
            floor.push_back(one.second);
            ratio.push_back(many.second / one.second);
            perThread.push_back(many.create / n);
            whole.push_back(many.whole);
        }
        const Stats s = stats(second), f = stats(floor), q = stats(ratio), c = stats(perThread), w = stats(whole);
        std::printf("%d sleeping threads: 1 s of virtual time %.2fx the same with 1 (%.2fx to %.2fx): %.3f ms "
                    "(%.3f to %.3f), with 1 %.3f ms (%.3f to %.3f); creating and starting each %.2f us (%.2f to "
                    "%.2f); the whole run %.3f s (%.3f to %.3f)\n",
                    n, q.median, q.min, q.max, s.median * 1e3, s.min * 1e3, s.max * 1e3, f.median * 1e3, f.min * 1e3,
                    f.max * 1e3, c.median * 1e6, c.min * 1e6, c.max * 1e6, w.median, w.min, w.max);
        std::fflush(stdout);
    }
    fs::remove_all(dir, ec);
    return 0;
}
