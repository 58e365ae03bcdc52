// The window's sound device: opened with the window, closed to rest while the
// handheld has been off a while, and, while there is none (none at the start,
// the sound server gone, no reopening after a rest), tried again every
// kRetryMs while the handheld is on and at once when it is switched on. It
// says on stderr once when the device goes and once when it comes back; the
// window shows missing() to the person. Runs on the machine's thread; only the
// device's callback, on SDL's thread, drains the queue.
#pragma once
#include "../../host/frontend.hpp"
#include "sound_queue.hpp"

#include <cstdint>
#include <string>

namespace hh {

class SdlSoundDevice {
public:
    static constexpr std::uint64_t kRetryMs = 2000;

    SdlSoundDevice(SoundQueue &queue, std::uint64_t restAfterMs) : queue_(queue), restAfterMs_(restAfterMs) {}
    ~SdlSoundDevice();
    SdlSoundDevice(const SdlSoundDevice &) = delete;
    SdlSoundDevice &operator=(const SdlSoundDevice &) = delete;

    // Opens it with the window; says on stderr when it cannot.
    void start();
    // The handheld's power at a frame; true when it has just come on (then
    // call retryNow).
    bool followPower(Power power);
    // Often (every frame, every poll): closes the device to rest once the
    // handheld has been off restAfterMs; tries a missing one again every
    // kRetryMs while the handheld is on.
    void tick();
    // A device that rests or is missing is opened at once.
    void retryNow();
    // SDL said a device went away (SDL_AUDIODEVICEREMOVED): when it is this
    // one, it is closed and missing from now on.
    void removed(std::uint32_t device);

    bool open() const { return device_ != 0; }
    bool missing() const { return state_ == State::Missing; }

private:
    enum class State { Open, Resting, Missing };
    bool tryOpen(std::string &why);
    void close();
    void nowMissing();

    SoundQueue &queue_;
    std::uint64_t restAfterMs_;
    std::uint32_t device_ = 0; // SDL's id while open
    bool subsystem_ = false;   // SDL's audio started
    State state_ = State::Missing;
    Power power_ = Power::On;                    // the handheld's power as last followed
    std::uint64_t powerSince_ = 0, nextTry_ = 0; // SDL ticks
};

} // namespace hh
