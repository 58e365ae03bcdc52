// A front end shows the handheld to a person or to a test: frames, sound and
// input. The core and its real-time driver hand them through this interface;
// a front end sees the machine only through it and host/machine.hpp.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hh {

class Machine;

enum class Power { On, Asleep, Standby };

// The picture front ends get, in pixels.
constexpr int kScreenWidth = 480, kScreenHeight = 272;

// The alarm going off, as a front end shows it to a person.
struct AlarmRing {
    std::uint64_t count = 0;       // times the alarm has switched the handheld on or woken it in this run
    std::uint64_t wentOffUs = 0;   // virtual time of the last of them
    std::int64_t wentOffRtcUs = 0; // the device's clock then: its local time, µs since 1970
    // Host time by which it went off after its moment: the host was asleep
    // or stalled and the handheld caught up; 0 when it went off on time.
    std::uint64_t lateUs = 0;
    // Since it went off the handheld has stayed on and plays sound, with no
    // pause of kRingQuietUs: a program rings. Ends when the sound stops (the
    // alarm stopped) or the handheld goes off.
    bool ringing = false;
};

// A ringing alarm pauses no longer than this (a beep cycle's silence); a
// longer quiet means it was stopped.
constexpr std::uint64_t kRingQuietUs = 3000000;
// The sound of an alarm starts within this after it went off (the plugin
// waits 7 s for the system to come up), or there is none.
constexpr std::uint64_t kRingStartsWithinUs = 20000000;

struct FrameInfo {
    std::uint64_t timeUs;        // virtual time of the vblank
    std::uint64_t vblank;        // vblank number since power-on
    const std::uint32_t *pixels; // kScreenWidth x kScreenHeight words 0xAABBGGRR, row after row; dark when off
    Power power;
    bool alarmArmed;         // the system controller's alarm is set
    std::uint64_t alarmAtUs; // virtual time at which it goes off
    // Changes whenever pixels differ from the previous frame's, and only then
    // (0: not known, compare the pixels), so a window can skip a frame it shows.
    std::uint64_t picture = 0;
    std::int64_t rtcUs = 0; // the device's clock at timeUs: its local time, µs since 1970
    AlarmRing alarm{};
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Once, before the machine runs.
    virtual void attach(Machine &) {}
    // At every vertical blank (59.94 Hz) while the device is on; in real time
    // also while it sleeps or stands by (power set accordingly): once at the
    // start, then ten times a second.
    virtual void frame(const FrameInfo &) {}
    // Mixed output: interleaved stereo 16-bit frames at 44,100 Hz. With
    // audioGap, in order, it covers every sample period of virtual time.
    virtual void audio(const std::int16_t *stereo, std::size_t frames) {}
    // A stretch of silence, given as its length: while no channel plays, or
    // while the device sleeps or stands by (may be hours).
    virtual void audioGap(std::size_t frames) {}
    // Whether the front end shows and plays to a person as it happens (a
    // window with a sound device). In real time such a front end is given only
    // the present: while the handheld catches up on time the host missed, the
    // frames and sound of the past are not handed to it (but for a frame now
    // and then, so that a window that cannot keep up still shows the newest
    // one). Any other front end (a capture, a test) is given everything.
    virtual bool live() const { return false; }
    // Whether frame() needs FrameInfo::pixels; when false they are null, which
    // saves converting the frame buffer at every vblank.
    virtual bool wantsPixels() const { return true; }
    // Called in real-time mode only, on every front end: after every frame a
    // live front end is given (at every vblank while the machine keeps up
    // and the device is on, a few times a second while it is off), and at
    // any other hand-over (sound, actions) once a short while of host time
    // has passed since the last, so also while the machine catches up and a
    // live front end gets no frame, and while nothing is set to wake a device
    // that is off (how often: the driver's constants.hpp).
    // Read the user's input and hand it to the machine.
    virtual void poll(Machine &) {}
    // The run is over.
    virtual void detach(Machine &) {}
};

} // namespace hh
