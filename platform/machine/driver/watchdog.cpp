// The watchdog: a host thread that ends the run when a program's thread holds
// the CPU in its own code for longer than the limit without calling the
// handheld (threads are fibers, so nothing else can take the CPU back from
// it), and when a stop asked for cannot be taken for the same reason.
#include "driver.hpp"

#include "host/trace.hpp"

#include <chrono>
#include <cstdio>

namespace hh {

using Clock = std::chrono::steady_clock;

// How often the watchdog looks, and how long a stop may wait for the CPU.
static const auto kLookEvery = std::chrono::milliseconds(50);
static const auto kStopGrace = std::chrono::milliseconds(500);

void Machine::Impl::startWatchdog() {
    watchdog = std::thread([this] {
        hh::trace::CpuWatch &watch = hh::trace::cpuWatch();
        const auto limit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(core.config.spinLimitSeconds > 0 ? core.config.spinLimitSeconds : 2.0));
        std::uint64_t seen = watch.moves.load(std::memory_order_acquire);
        Clock::time_point since = Clock::now();
        while (!watchEnd.try_acquire_for(kLookEvery)) {
            std::uint64_t moves = watch.moves.load(std::memory_order_acquire);
            auto now = Clock::now();
            if (moves != seen) {
                seen = moves;
                since = now;
                continue;
            }
            if (!watch.held.load(std::memory_order_acquire) || !watch.inThreadCode.load(std::memory_order_relaxed))
                continue;
            double held = std::chrono::duration<double>(now - since).count();
            if (core.stopAsked.load() && now - since > kStopGrace) {
                std::fprintf(stderr, "handheld: thread \"%s\" holds the CPU; the run ends now\n",
                             watch.threadName().c_str());
                core.hardStop(core.stopStatus.load());
            }
            if (now - since > limit) {
                std::fprintf(stderr,
                             "handheld: livelock: thread \"%s\" has run for %.1f s of host time without calling "
                             "the handheld; the run ends (status 3)\n",
                             watch.threadName().c_str(), held);
                core.hardStop(RunDeadlock);
            }
        }
    });
}

void Machine::Impl::stopWatchdog() {
    if (!watchdog.joinable()) return;
    watchEnd.release();
    watchdog.join();
}

} // namespace hh
