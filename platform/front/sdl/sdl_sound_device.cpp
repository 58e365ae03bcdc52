#include "sdl_sound_device.hpp"

#include "held_stderr.hpp"

#include <SDL.h>

#include <cstdio>

namespace hh {

namespace {

constexpr std::size_t kFrameBytes = 4; // stereo 16-bit
// What the device asks for at a time, and so what the sound server holds of
// ours: 46 ms, so that a sound server woken late on a loaded host still has
// sound to play (with 23 ms, gaps of 6 to 20 ms were heard under load).
constexpr Uint16 kDeviceBufferFrames = 2048;

} // namespace

SdlSoundDevice::~SdlSoundDevice() {
    close();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSoundDevice::start() {
    powerSince_ = SDL_GetTicks64();
    std::string why;
    if (tryOpen(why)) {
        state_ = State::Open;
        return;
    }
    nowMissing();
    std::fprintf(stderr,
                 "handheld: no sound device (%s); the window runs silent, says so, and tries again every %llu s while "
                 "the handheld is on. For sound, start the sound server or choose SDL's driver with SDL_AUDIODRIVER\n",
                 why.c_str(), static_cast<unsigned long long>(kRetryMs / 1000));
}

bool SdlSoundDevice::followPower(Power power) {
    if (power == power_) return false;
    power_ = power;
    powerSince_ = SDL_GetTicks64();
    return power == Power::On;
}

// Nothing plays while the handheld is asleep or in standby: once it has been
// off for restAfterMs the device is closed, so that the sound server, and the
// sound card behind it, rest through the night instead of playing silence
// (SDL's paused device would go on playing it). Closing can take SDL's
// PulseAudio driver over a second, hence the wait: a handheld put to sleep and
// woken again at once keeps its device.
void SdlSoundDevice::tick() {
    Uint64 now = SDL_GetTicks64();
    if (state_ == State::Open && power_ != Power::On && now - powerSince_ >= restAfterMs_) {
        close();
        state_ = State::Resting;
    } else if (state_ == State::Missing && power_ == Power::On && now >= nextTry_)
        retryNow();
}

// A try that fails after the device went says nothing: one line went out
// when it went.
void SdlSoundDevice::retryNow() {
    if (state_ == State::Open) return;
    bool resting = state_ == State::Resting;
    std::string why;
    if (tryOpen(why)) {
        state_ = State::Open;
        if (!resting) std::fprintf(stderr, "handheld: the sound device is back; the window plays again\n");
        return;
    }
    nowMissing();
    if (resting)
        std::fprintf(stderr,
                     "handheld: the sound device could not be opened again as the handheld came on (%s); the window "
                     "runs silent, says so, and tries again every %llu s. Check the sound server\n",
                     why.c_str(), static_cast<unsigned long long>(kRetryMs / 1000));
}

// When the sound server ends, SDL's PulseAudio driver loses its connection
// for good: the driver is started afresh at the next try.
void SdlSoundDevice::removed(std::uint32_t device) {
    // A device that still plays is not the one that went (SDL reuses ids).
    if (!device_ || device != device_ || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return;
    close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    nowMissing();
    std::fprintf(stderr,
                 "handheld: the sound device went away (the sound server ended, or the sound card was unplugged); the "
                 "window runs silent, says so, and tries again every %llu s while the handheld is on. Start the sound "
                 "server again for sound\n",
                 static_cast<unsigned long long>(kRetryMs / 1000));
}

// Starts SDL's sound (when it is not) and opens the device, which then pulls
// from the queue. Without a device the libraries behind SDL's drivers print
// their own lines (alsa-lib eight, the PulseAudio client one); SDL's error
// says it in one, so theirs are held back. On failure SDL's sound is ended
// again, else the driver's hot-plug thread goes on looking for devices, and
// its libraries on printing why there are none.
bool SdlSoundDevice::tryOpen(std::string &why) {
    HeldStderr held;
    if (!subsystem_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return false;
        }
        subsystem_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = SoundQueue::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceBufferFrames;
    want.callback = [](void *queue, Uint8 *out, int bytes) {
        static_cast<SoundQueue *>(queue)->pull(reinterpret_cast<std::int16_t *>(out),
                                               static_cast<std::size_t>(bytes) / kFrameBytes);
    };
    want.userdata = &queue_;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device_) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlSoundDevice::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    queue_.clear();
}

void SdlSoundDevice::nowMissing() {
    state_ = State::Missing;
    nextTry_ = SDL_GetTicks64() + kRetryMs;
}

} // namespace hh
