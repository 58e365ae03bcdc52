// What the core asks of whoever runs it: the real-time driver
// (machine/driver/, a target above the core, which implements it).
// The core knows nothing of the host's clock; what it needs of the clock that
// paces it (what a live front end is given, when a device that is off ticks,
// how late the machine is) and of the host threads that post to it, it asks
// here. The answers given here are virtual time's, which the driver gives
// when it runs on virtual time: nothing is live, a device that is off never
// ticks, the machine is never late. The posts it takes either way.
#pragma once
#include "devices/audio.hpp"

#include <cstdint>
#include <optional>

namespace hh {

struct Pacing {
    virtual ~Pacing() = default;

    // Whether the run follows a clock that live front ends (FrontEnd::live)
    // follow too, so that they are given only the present. On virtual time
    // every front end gets everything.
    virtual bool live() const { return false; }
    // Whether a live front end gets the frame of a vertical blank now.
    virtual bool liveFrameDueNow() const { return true; }

    struct Handing {
        bool liveFrame = false;     // a live front end gets this frame
        bool poll = false;          // front ends read input after it
        std::uint64_t liveSkip = 0; // sound frames of the past a live front end is not given
    };
    // At a hand-over to the front ends: frame says whether a frame is due;
    // sound is what the audio hands over, ending at outPos.
    virtual Handing handing(bool frame, const Audio::Output & /*sound*/, std::uint64_t /*outPos*/) {
        return {frame, false, 0};
    }

    // When the next tick of a device that is off falls (device time), so that
    // a window still gets frames; none on virtual time, where no window needs
    // to be kept alive.
    virtual std::optional<std::uint64_t> offTickAt(bool /*first*/) const { return std::nullopt; }

    // How far the machine is behind the clock that paces it, in µs of host
    // time (an alarm's lateness, AlarmRing::lateUs).
    virtual std::uint64_t behindUs() const { return 0; }

    // Between two steps of the core (runUntil): what other host threads
    // posted runs now, on the machine's thread.
    virtual void takePosts() {}
};

} // namespace hh
