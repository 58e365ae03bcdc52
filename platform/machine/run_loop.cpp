// The driver: runs threads, fires events and hands the front ends their
// frames until the run ends, a deadlock or a livelock.
#include "machine_impl.hpp"

#include "host/trace.hpp"

#include <cstdio>

namespace hh {

// Steps of the driver at one moment of virtual time after which threads that
// keep running without letting time pass are reported; the threads run in the
// last kNamedSteps of them are named. On virtual time such threads hold back
// every event. In real time they see the wall clock move (RealTime::spin:
// events fire, the clock moves on), so the report comes only if the host
// clock stands still for all those steps.
static const std::uint64_t kLivelockSteps = 50000;
static const std::uint64_t kNamedSteps = 1000;

// The events pending, for a report: what the machine waited for.
std::string Machine::Impl::pendingEvents() const {
    std::string events = kernel.describeEvents();
    return events.empty() ? "no event is pending\n" : "events pending, soonest first:\n" + events;
}

bool Machine::Impl::livelocked() {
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

// On virtual time the clock moves from event to event. In real time the same
// happens, paced by the wall clock: an event fires once the wall clock has
// reached it, and while the machine is behind it the events due fire as fast
// as they can, each at its own moment, with the threads they wake run in
// between, so that what the device does never depends on how the host kept up.
int Machine::Impl::runLoop() {
    for (FrontEnd *fe : frontEnds) fe->attach(self);
    if (config.untilSeconds)
        kernel.atNow(static_cast<std::uint64_t>(*config.untilSeconds * 1e6 + 0.5), "run end",
                     [this] { stopping = true; });
    // Input and actions set for the moment of power-on take effect before it.
    while (kernel.nextEventTime(false) == kernel.now) kernel.fireNextEvent(false, kernel.now);
    deliverToFrontEnds();
    realTime.start();
    if (config.resume) {
        resumeClocks();
        resumeInStandby();
    } else
        powerOn();
    for (;;) {
        inbox.drain(); // a quit from another thread
        if (stopping) break;
        if (realTime.on) realTime.look();
        if (livelocked()) {
            status = RunDeadlock;
            break;
        }
        if (request != PowerRequest::None) {
            applyPowerRequest();
            continue;
        }
        if (power == Power::On && kernel.hasReady()) {
            // Threads that keep running without letting time pass (a loop of
            // zero delays) see the wall clock move, as on the device: the
            // events it has passed fire, or the clock moves to it. Other
            // threads run at the moment of the event that woke them, as on
            // virtual time, however late the host is.
            if (realTime.on && realTime.spin(stepsAtNow)) continue;
            if (stepsAtNow + kNamedSteps >= kLivelockSteps)
                if (const Thread *t = kernel.nextReady()) spinning[t->name]++;
            kernel.dispatchReady();
            loader.unloadEnded(*this);
            continue;
        }
        if (frameDue || !hostActions.empty() || !audio.pending.empty()) {
            deliverToFrontEnds();
            continue;
        }
        if (power == Power::On && kernel.anyLiveThreads() && !hostActionsPending &&
            kernel.nextEventTime(true) > kernel.now) {
            if (!kernel.anyReadyOrTimed()) {
                std::fprintf(stderr,
                             "handheld: deadlock at %.6f s: every thread waits and nothing can wake them:\n%s%s",
                             kernel.now / 1e6, kernel.describeThreads().c_str(), pendingEvents().c_str());
                status = RunDeadlock;
                break;
            }
        }
        std::uint64_t t = kernel.nextEventTime(power == Power::On);
        if (t == UINT64_MAX) {
            if (!realTime.on) {
                std::fprintf(stderr,
                             "handheld: the device is %s and nothing is set to wake it; the run ends at %.6f s\n",
                             power == Power::Standby ? "in standby" : "off", kernel.now / 1e6);
                break;
            }
            // A window may still wake it: wait for the user.
            realTime.idle();
            for (FrontEnd *fe : frontEnds) fe->poll(self);
            continue;
        }
        // Up with the wall clock: the event fires once it has reached it.
        if (realTime.on && realTime.waitFor(t)) continue;
        kernel.fireNextEvent(power == Power::On, t);
    }
    // The run is over: every thread unwinds, every module unloads.
    audio.advance(kernel.now, power == Power::On);
    kernel.joinAll();
    loader.unloadAll(*this);
    deliverToFrontEnds();
    if (trace.is_open()) {
        trace.flush();
        checkTrace();
    }
    for (FrontEnd *fe : frontEnds) fe->detach(self);
    return status;
}

} // namespace hh
