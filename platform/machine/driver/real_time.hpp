// The real-time driver: the core's virtual time paced by the host's clock,
// times the speed. The core (the kernel, Core::runUntil) knows nothing
// of the host's clock; the driver's loop (drive.cpp) looks at it here, runs
// the core up to where the wall clock has got, and waits here for the next
// event; what the core asks (machine/pacing.hpp: what a live front end gets,
// when a device that is off ticks, how late the machine is), the driver
// answers from here (driver.cpp). How the machine catches up when it is behind
// is all in this folder (drive.cpp, real_time.cpp, live.cpp, constants.hpp).
//
// The machine never runs ahead of the wall clock. Behind it (load, a stopped
// process, a suspended host) it runs the missed time as on virtual time,
// every event at its own moment, as fast as it can; live front ends are given
// only the present (FrontEnd::live). Everything here belongs to the host
// thread that runs the machine.
#pragma once
#include "host/wall_clock.hpp"
#include "host_wall_clock.hpp"
#include "machine/pacing.hpp"

#include <cstdint>
#include <memory>

namespace hh {

struct Board;

class RealTime {
public:
    explicit RealTime(Board &board);

    bool on = false; // false: virtual time, and nothing here runs
    double speed = 1.0;
    std::shared_ptr<WallClock> clock = std::make_shared<HostWallClock>();

    // ---- pacing ----
    // Takes the host clock as the run starts. Without a clock given, the RTC
    // then takes the host's local time at that same moment. Resumed
    // (MachineConfig::resume), the wall clock is ahead by the time missed.
    void start();
    // Looks at the host clock, before each run of the core: the speed reached, and the host's
    // local time followed (a time zone, daylight saving, or its clock set).
    void look();
    // Where the wall clock had got to at the last look, on the device's clock.
    std::uint64_t wallNow() const { return wall_; }
    // How far the machine is behind the wall clock now, in µs of host time.
    std::uint64_t behindUs() const;
    // The core has run up to the wall clock, and its next event falls at t
    // (device time): waits until the wall clock reaches it, or a post to the
    // inbox ends the wait.
    void waitFor(std::uint64_t t);
    // Nothing is set to wake a device that is off (the core has run up to
    // the wall clock): waits kIdleWaitUs, so that a window may still wake it.
    void idle();

    // ---- what live front ends get (live.cpp) ----
    // Whether a live front end gets the frame of a vertical blank now.
    bool liveFrameDueNow() const { return liveFrameDue(behindUs()); }
    using Handing = Pacing::Handing;
    // At a hand-over to the front ends: frame says whether a frame is due;
    // sound is what the audio hands over, ending at outPos.
    Handing handing(bool frame, const Audio::Output &sound, std::uint64_t outPos);
    // When the next tick of a device that is off falls (device time): behind
    // the wall clock, from the wall clock on, since ticks in between would
    // only give a window frames of the past.
    std::uint64_t offTickAt(bool first) const;

private:
    Board &b_;
    std::uint64_t wallBase_ = 0;   // the host clock when the run began, µs
    std::uint64_t virtBase_ = 0;   // the device clock then
    std::uint64_t hostNow_ = 0;    // the host clock at the last look
    std::uint64_t wall_ = 0;       // where the wall clock had got to then, on the device's clock
    std::uint64_t closedLead_ = 0; // device time missed while closed: the wall clock's lead
    // The speed the host keeps up with, measured over a few seconds of host
    // time without a stall; said once when it falls short of the one asked for.
    std::uint64_t speedHostFrom_ = 0, speedVirtFrom_ = 0;
    bool speedToldShort_ = false;
    std::uint64_t hostTimeCheckedAt_ = 0; // when the host's local time was last compared
    // What live front ends were last given, in host time.
    std::uint64_t liveFrameAt_ = 0, polledAt_ = 0;
    std::uint64_t behindSince_ = 0; // when the machine fell more than a frame behind, or 0

    std::uint64_t wallTimeAt(std::uint64_t hostUs) const;
    std::uint64_t hostTimeOf(std::uint64_t deviceUs) const; // the first that reaches it
    void measureSpeed();
    void followHostTime();
    bool liveFrameDue(std::uint64_t behind) const;
};

} // namespace hh
