// The driver's loop. On virtual time it runs the core to the end: the clock
// moves from event to event. In real time the same happens, paced by the wall
// clock: it looks at the host's clock, runs the core up to where the wall
// clock has got (while the machine is behind it, the events due fire as fast
// as they can, each at its own moment, with the threads they wake run in
// between), and waits for the next event's time or a post to the inbox.
// Between two runs it hands the front ends what is due.
#include "constants.hpp"
#include "driver.hpp"

#include <cstdio>

namespace hh {

int Machine::Impl::drive() {
    using Stop = Core::Stop;
    core.begin();
    realTime.start();
    core.switchOn();
    // Threads that keep running without letting time pass (a loop of zero
    // delays) see the wall clock move, as on the device: after kSpinSteps
    // steps at one moment the core lets time pass up to the wall clock and
    // returns, and the driver looks at the clock again.
    if (realTime.on) core.spinSteps = real_time::kSpinSteps;
    for (bool running = true; running;) {
        if (realTime.on) realTime.look();
        switch (core.runUntil(realTime.on ? realTime.wallNow() : Core::kForever)) {
        case Stop::HandOver: core.deliverToFrontEnds(); break;
        case Stop::Spinning: break; // a fresh look moves the wall clock on
        case Stop::Reached:
            // Up with the wall clock: the next event fires once it has reached it.
            realTime.waitFor(core.nextEventTime());
            break;
        case Stop::Unwakeable:
            if (realTime.on) {
                // A window may still wake it: wait for the user.
                realTime.idle();
                for (FrontEnd *fe : core.frontEnds) fe->poll(core.self);
                break;
            }
            std::fprintf(stderr, "handheld: the device is %s and nothing is set to wake it; the run ends at %.6f s\n",
                         core.power == Power::Standby ? "in standby" : "off", core.kernel.now / 1e6);
            running = false;
            break;
        case Stop::Stopped:
        case Stop::Deadlock:
        case Stop::Livelock: running = false; break;
        }
    }
    // The run is over: every thread unwinds, every module unloads.
    return core.end();
}

} // namespace hh
