// The WAV player: sounds are decoded whole at load (44.1 kHz stereo 16-bit)
// and mixed by a player thread of the program onto one audio channel, which
// the thread reserves (any free channel) when it first has something to play.
// With nothing to play the thread sleeps until a sound is played.
#include <pgeWav.h>
#include <pspaudio.h>
#include <pspthreadman.h>

#include "host/lifecycle.hpp"
#include "libs/common/player_thread.hpp"
#include "host/trace.hpp"
#include "libs/common/guest_file.hpp"
#include "wav_decode.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

struct pgeWav {
    std::vector<std::int16_t> samples; // interleaved stereo at 44.1 kHz
    std::size_t frames = 0;
    std::size_t pos = 0;
    bool playing = false;
    bool loop = false;
    unsigned left = 255, right = 255;
};

namespace {

constexpr int kBlockFrames = 1024;
constexpr std::size_t kMaxWavBytes = 64u << 20;

// The calling program's player.
struct State : hh::LibraryState {
    std::vector<pgeWav *> sounds; // every loaded sound
    hh::libs::PlayerThread thread;
    int channel = -1; // reserved by the thread when it first has something to play

    // The program has ended: its threads and channels are gone, and so are its sounds.
    ~State() override {
        for (pgeWav *wav : sounds) delete wav;
    }
};

State &state() { return hh::programState<State>(); }

// Mixes the next block of every playing sound; false when none plays.
bool mixBlock(State &s, std::int16_t *out) {
    std::int32_t acc[kBlockFrames * 2] = {};
    bool any = false;
    for (pgeWav *wav : s.sounds) {
        for (int i = 0; i < kBlockFrames && wav->playing; ++i) {
            if (wav->pos >= wav->frames) {
                if (!wav->loop) {
                    wav->playing = false;
                    break;
                }
                wav->pos = 0;
            }
            acc[2 * i] += wav->samples[2 * wav->pos] * static_cast<std::int32_t>(wav->left) / 255;
            acc[2 * i + 1] += wav->samples[2 * wav->pos + 1] * static_cast<std::int32_t>(wav->right) / 255;
            ++wav->pos;
            any = true;
        }
        if (wav->playing && wav->pos >= wav->frames && !wav->loop) wav->playing = false;
    }
    for (int i = 0; i < kBlockFrames * 2; ++i) out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
    return any;
}

// One block of the player thread: mixed, then played on the thread's channel.
hh::libs::PlayerThread::Pass playBlock(State &s, std::int16_t *block) {
    using Pass = hh::libs::PlayerThread::Pass;
    if (!mixBlock(s, block)) return Pass::Idle;
    if (s.channel < 0) {
        s.channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, kBlockFrames, PSP_AUDIO_FORMAT_STEREO);
        if (s.channel < 0) {
            std::fprintf(stderr,
                         "pgeWav: no free audio channel (error 0x%08X); the sound is dropped; "
                         "release a channel or play fewer sounds at once\n",
                         static_cast<unsigned>(s.channel));
            for (pgeWav *wav : s.sounds) wav->playing = false;
            return Pass::Played;
        }
    }
    sceAudioOutputBlocking(s.channel, PSP_AUDIO_VOLUME_MAX, block);
    return Pass::Played;
}

void stopPlayer(State &s) {
    s.thread.stop();
    for (pgeWav *wav : s.sounds) wav->playing = false;
}

int startPlayer(State &s) {
    s.channel = -1;
    auto block = std::make_shared<std::vector<std::int16_t>>(kBlockFrames * 2);
    const int error = s.thread.start("pgeWav player", {[&s, block] { return playBlock(s, block->data()); },
                                                       [&s] {
                                                           if (s.channel >= 0) sceAudioChRelease(s.channel);
                                                           s.channel = -1;
                                                       }});
    if (error < 0) {
        std::fprintf(stderr, "pgeWavInit: cannot start the player thread (error 0x%08X); sounds will not play\n",
                     static_cast<unsigned>(error));
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

int pgeWavInit(void) {
    HH_API("pgeWavInit");
    State &s = state();
    if (s.thread.running()) stopPlayer(s); // a second init starts afresh
    return HH_RET(startPlayer(s));
}

void pgeWavShutdown(void) {
    HH_API("pgeWavShutdown");
    stopPlayer(state());
    HH_VOID();
}

pgeWav *pgeWavLoad(const char *filename) {
    HH_API("pgeWavLoad");
    std::vector<std::uint8_t> bytes;
    std::string error;
    pgeWav *wav = nullptr;
    auto sound = std::make_unique<pgeWav>();
    if (!hh::libs::readGuestFile(filename, kMaxWavBytes, bytes, error)) {
        std::fprintf(stderr, "pgeWavLoad: %s: %s; put a WAV file there\n", filename ? filename : "(null)",
                     error.c_str());
    } else if (!hh::wav::decodeToStereo44k(bytes.data(), bytes.size(), sound->samples, error)) {
        std::fprintf(stderr, "pgeWavLoad: %s: %s; replace it with a PCM or ADPCM WAV file\n", filename, error.c_str());
    } else {
        sound->frames = sound->samples.size() / 2;
        wav = sound.release();
        state().sounds.push_back(wav);
    }
    return HH_RET(wav, filename);
}

void pgeWavDestroy(pgeWav *wav) {
    HH_API("pgeWavDestroy");
    if (wav) {
        State &s = state();
        if (auto it = std::find(s.sounds.begin(), s.sounds.end(), wav); it != s.sounds.end()) {
            s.sounds.erase(it);
            delete wav;
        }
    }
    HH_VOID(static_cast<const void *>(wav));
}

int pgeWavPlay(pgeWav *wav) {
    HH_API("pgeWavPlay");
    if (!wav) return HH_RET(0, static_cast<const void *>(wav));
    State &s = state();
    wav->pos = 0, wav->playing = true;
    int ok = 1;
    if (!s.thread.running())
        ok = startPlayer(s); // played without pgeWavInit: start the player now
    else
        s.thread.wake();
    return HH_RET(ok, static_cast<const void *>(wav));
}

void pgeWavStop(pgeWav *wav) {
    HH_API("pgeWavStop");
    if (wav) wav->playing = false;
    HH_VOID(static_cast<const void *>(wav));
}

void pgeWavStopAll(void) {
    HH_API("pgeWavStopAll");
    for (pgeWav *wav : state().sounds) wav->playing = false;
    HH_VOID();
}

void pgeWavLoop(pgeWav *wav, unsigned int loop) {
    HH_API("pgeWavLoop");
    if (wav) wav->loop = loop != 0;
    HH_VOID(static_cast<const void *>(wav), loop);
}

void pgeWavVolume(pgeWav *wav, unsigned char leftvolume, unsigned char rightvolume) {
    HH_API("pgeWavVolume");
    if (wav) wav->left = leftvolume, wav->right = rightvolume;
    HH_VOID(static_cast<const void *>(wav), leftvolume, rightvolume);
}

} // extern "C"
