// The core's run: threads run and events fire, in order, up to a device time
// the caller gives (the driver, driver/drive.cpp: the wall clock in real time,
// kForever on virtual time), with the deadlock and livelock reports, and the
// run's end. Nothing here knows the host's clock.
#include "core.hpp"

#include "host/trace.hpp"

#include <cstdio>
#include <cstdlib>

namespace hh {

// Steps at one moment of device time after which threads that keep running
// without letting time pass are reported; the threads run in the last
// kNamedSteps of them are named. On virtual time such threads hold back
// every event. In real time they see the wall clock move (spinSteps: events
// fire, the clock moves on), so the report comes only if the host clock
// stands still for all those steps.
static const std::uint64_t kLivelockSteps = 50000;
static const std::uint64_t kNamedSteps = 1000;

// The events pending, for a report: what the machine waited for.
std::string Core::pendingEvents() const {
    std::string events = kernel.describeEvents();
    return events.empty() ? "no event is pending\n" : "events pending, soonest first:\n" + events;
}

bool Core::livelocked() {
    if (kernel.now != stepsNow) {
        stepsNow = kernel.now;
        stepsAtNow = 0;
        spinning.clear();
        return false;
    }
    if (++stepsAtNow < kLivelockSteps) return false;
    std::string names;
    for (auto &[name, runs] : spinning) names += "  thread \"" + name + "\" ran " + std::to_string(runs) + " times\n";
    std::fprintf(stderr,
                 "handheld: livelock at %.6f s: threads keep running without letting time pass; "
                 "in the last %llu steps:\n%s%s",
                 kernel.now / 1e6, static_cast<unsigned long long>(kNamedSteps), names.c_str(),
                 pendingEvents().c_str());
    return true;
}

std::uint64_t Core::nextEventTime() const { return kernel.nextEventTime(power == Power::On); }

void Core::begin() {
    for (FrontEnd *fe : frontEnds) fe->attach(self);
    if (config.untilSeconds)
        kernel.atNow(static_cast<std::uint64_t>(*config.untilSeconds * 1e6 + 0.5), "run end",
                     [this] { stopping = true; });
    // Input and actions set for the moment of power-on take effect before it.
    while (kernel.nextEventTime(false) == kernel.now) kernel.fireNextEvent(false, kernel.now);
    deliverToFrontEnds();
}

void Core::switchOn() {
    if (config.resume) {
        resumeClocks();
        resumeInStandby();
    } else
        powerOn();
}

// The clock moves from event to event; threads run at the moment of the event
// that woke them, however late the caller is, so that what the device does
// never depends on how far each call went.
Core::Stop Core::runUntil(std::uint64_t t) {
    for (;;) {
        pacing.takePosts(); // a quit from another thread
        if (stopping) return Stop::Stopped;
        if (livelocked()) {
            status = RunDeadlock;
            return Stop::Livelock;
        }
        if (request != PowerRequest::None) {
            applyPowerRequest();
            continue;
        }
        if (power == Power::On && kernel.hasReady()) {
            // Threads that keep running without letting time pass (a loop of
            // zero delays) let it pass up to t: the next event due by then
            // fires (that is the step), or the clock moves to t.
            const bool spun = stepsAtNow >= spinSteps;
            if (spun) {
                std::uint64_t next = kernel.nextEventTime(true);
                if (next <= t) {
                    kernel.fireNextEvent(true, next);
                    continue;
                }
                kernel.advanceTo(t);
            }
            if (stepsAtNow + kNamedSteps >= kLivelockSteps)
                if (const Thread *th = kernel.nextReady()) spinning[th->name]++;
            kernel.dispatchReady();
            unloadEnded(*this);
            if (spun) return Stop::Spinning;
            continue;
        }
        if (frameDue || !hostActions.empty() || !audio.pending.empty()) return Stop::HandOver;
        if (power == Power::On && kernel.anyLiveThreads() && !hostActionsPending &&
            kernel.nextEventTime(true) > kernel.now) {
            if (!kernel.anyReadyOrTimed()) {
                std::fprintf(stderr,
                             "handheld: deadlock at %.6f s: every thread waits and nothing can wake them:\n%s%s",
                             kernel.now / 1e6, kernel.describeThreads().c_str(), pendingEvents().c_str());
                status = RunDeadlock;
                return Stop::Deadlock;
            }
        }
        std::uint64_t next = nextEventTime();
        if (next == kForever || next > t) {
            if (t != kForever) kernel.advanceTo(t);
            return next == kForever ? Stop::Unwakeable : Stop::Reached;
        }
        kernel.fireNextEvent(power == Power::On, next);
    }
}

void Core::stop(int runStatus) {
    stopping = true;
    status = runStatus;
    stopStatus = runStatus;
    stopAsked = true;
}

// The run cannot be unwound from another thread (the driver's watchdog) nor from
// code that runs inside dlopen or dlclose: the process ends here.
void Core::hardStop(int code) {
    std::fflush(stderr);
    if (config.onHardStop) config.onHardStop(code);
    std::_Exit(code);
}

int Core::end() {
    audio.advance(kernel.now, power == Power::On);
    kernel.joinAll();
    loader.unloadAll();
    deliverToFrontEnds();
    if (trace.is_open()) {
        trace.flush();
        checkTrace();
    }
    for (FrontEnd *fe : frontEnds) fe->detach(self);
    return status;
}

} // namespace hh
