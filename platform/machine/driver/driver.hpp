// The inside of the Machine: the core (machine/core.hpp) and the real-time
// driver that runs it, a target above the core. The driver holds the pacing by
// the host's clock (RealTime), the inbox other threads post to, the watchdog
// and the loop (drive), and answers what the core asks of whoever runs it
// (Pacing). Only the driver's own files include it. Everything here belongs to
// the host thread that runs the machine, but for the inbox and the watchdog,
// which other threads use.
#pragma once
#include "inbox.hpp"
#include "machine/core.hpp"
#include "real_time.hpp"

#include <semaphore>
#include <thread>

namespace hh {

struct Machine::Impl final : Pacing {
    Impl(Machine &self, MachineConfig c);
    ~Impl() override;

    Core core;
    RealTime realTime{core};
    Inbox inbox; // drained at each step of the core's runUntil; a post wakes the driver's wait

    // ---- the loop (drive.cpp) ----
    // Runs the machine from power-on to the end of its run, by the host's
    // clock in real time; returns the run's status.
    int drive();

    // ---- what the core asks (driver.cpp) ----
    // In real time RealTime answers; on virtual time the core's own answers
    // stand (Pacing's). The posts are taken at each step either way.
    bool live() const override;
    bool liveFrameDueNow() const override;
    Handing handing(bool frame, const Audio::Output &sound, std::uint64_t outPos) override;
    std::optional<std::uint64_t> offTickAt(bool first) const override;
    std::uint64_t behindUs() const override;
    void takePosts() override { inbox.drain(); }

    // ---- the watchdog (watchdog.cpp) ----
    std::thread watchdog;
    std::binary_semaphore watchEnd{0}; // released when the run is over
    void startWatchdog();
    void stopWatchdog();
};

} // namespace hh
