// The WAV player: sounds are decoded whole at load (44.1 kHz stereo 16-bit)
// and mixed by a player thread of the program onto one audio channel, which
// the thread reserves (any free channel) when it first has something to play.
// With nothing to play the thread sleeps until a sound is played.
#include <pgeWav.h>
#include <pspaudio.h>
#include <pspthreadman.h>

#include "host/lifecycle.hpp"
#include "host/trace.hpp"
#include "libs/common/guest_file.hpp"
#include "wav_decode.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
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
constexpr int kPlayerPriority = 0x12;
constexpr std::size_t kMaxWavBytes = 64u << 20;

std::mutex gMutex; // never held across a call that may block
struct Player {
    SceUID thread = -1;
    bool quit = false;
    std::vector<pgeWav *> sounds; // every loaded sound
};
Player gPlayer;

// The program has ended: its threads and channels are gone, and so are its sounds.
void onProgramEnd() {
    std::lock_guard lock(gMutex);
    for (pgeWav *wav : gPlayer.sounds)
        delete wav;
    gPlayer = Player{};
}

// Mixes the next block of every playing sound; false when none plays.
bool mixBlock(std::int16_t *out) {
    std::int32_t acc[kBlockFrames * 2] = {};
    bool any = false;
    for (pgeWav *wav : gPlayer.sounds) {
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
        if (wav->playing && wav->pos >= wav->frames && !wav->loop)
            wav->playing = false;
    }
    for (int i = 0; i < kBlockFrames * 2; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
    return any;
}

int playerThread(SceSize, void *) {
    std::vector<std::int16_t> block(kBlockFrames * 2);
    int channel = -1;
    for (;;) {
        bool quit, any = false;
        {
            std::lock_guard lock(gMutex);
            quit = gPlayer.quit;
            if (!quit)
                any = mixBlock(block.data());
        }
        if (quit)
            break;
        if (!any) {
            sceKernelSleepThread();
            continue;
        }
        if (channel < 0) {
            channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, kBlockFrames, PSP_AUDIO_FORMAT_STEREO);
            if (channel < 0) {
                std::fprintf(stderr,
                             "pgeWav: no free audio channel (error 0x%08X); the sound is dropped; "
                             "release a channel or play fewer sounds at once\n",
                             static_cast<unsigned>(channel));
                std::lock_guard lock(gMutex);
                for (pgeWav *wav : gPlayer.sounds)
                    wav->playing = false;
                continue;
            }
        }
        sceAudioOutputBlocking(channel, PSP_AUDIO_VOLUME_MAX, block.data());
    }
    if (channel >= 0)
        sceAudioChRelease(channel);
    return 0;
}

void stopPlayer() {
    SceUID thread;
    {
        std::lock_guard lock(gMutex);
        thread = gPlayer.thread;
        gPlayer.quit = true;
    }
    if (thread >= 0) {
        sceKernelWakeupThread(thread);
        sceKernelWaitThreadEnd(thread, nullptr);
        sceKernelDeleteThread(thread);
    }
    std::lock_guard lock(gMutex);
    gPlayer.thread = -1;
    gPlayer.quit = false;
    for (pgeWav *wav : gPlayer.sounds)
        wav->playing = false;
}

int startPlayer() {
    hh::addProgramEndHook(onProgramEnd);
    const SceUID thread =
        sceKernelCreateThread("pgeWav player", playerThread, kPlayerPriority, 0x4000, PSP_THREAD_ATTR_USER, nullptr);
    if (thread < 0 || sceKernelStartThread(thread, 0, nullptr) < 0) {
        std::fprintf(stderr, "pgeWavInit: cannot start the player thread (error 0x%08X); sounds will not play\n",
                     static_cast<unsigned>(thread));
        if (thread >= 0)
            sceKernelDeleteThread(thread);
        return 0;
    }
    std::lock_guard lock(gMutex);
    gPlayer.thread = thread;
    return 1;
}

} // namespace

extern "C" {

int pgeWavInit(void) {
    HH_API("pgeWavInit");
    bool running;
    {
        std::lock_guard lock(gMutex);
        running = gPlayer.thread >= 0;
    }
    if (running)
        stopPlayer(); // a second init starts afresh
    return HH_RET(startPlayer());
}

void pgeWavShutdown(void) {
    HH_API("pgeWavShutdown");
    stopPlayer();
    HH_VOID();
}

pgeWav *pgeWavLoad(const char *filename) {
    HH_API("pgeWavLoad");
    hh::addProgramEndHook(onProgramEnd);
    std::vector<std::uint8_t> bytes;
    std::string error;
    pgeWav *wav = nullptr;
    auto sound = std::make_unique<pgeWav>();
    if (!hh::libs::readGuestFile(filename, kMaxWavBytes, bytes, error)) {
        std::fprintf(stderr, "pgeWavLoad: %s: %s; put a WAV file there\n", filename ? filename : "(null)",
                     error.c_str());
    } else if (!hh::wav::decodeToStereo44k(bytes.data(), bytes.size(), sound->samples, error)) {
        std::fprintf(stderr, "pgeWavLoad: %s: %s; replace it with a PCM or ADPCM WAV file\n", filename,
                     error.c_str());
    } else {
        sound->frames = sound->samples.size() / 2;
        wav = sound.release();
        std::lock_guard lock(gMutex);
        gPlayer.sounds.push_back(wav);
    }
    return HH_RET(wav, filename);
}

void pgeWavDestroy(pgeWav *wav) {
    HH_API("pgeWavDestroy");
    if (wav) {
        std::lock_guard lock(gMutex);
        auto it = std::find(gPlayer.sounds.begin(), gPlayer.sounds.end(), wav);
        if (it != gPlayer.sounds.end()) {
            gPlayer.sounds.erase(it);
            delete wav;
        }
    }
    HH_VOID(static_cast<const void *>(wav));
}

int pgeWavPlay(pgeWav *wav) {
    HH_API("pgeWavPlay");
    if (!wav)
        return HH_RET(0, static_cast<const void *>(wav));
    SceUID thread;
    {
        std::lock_guard lock(gMutex);
        wav->pos = 0;
        wav->playing = true;
        thread = gPlayer.thread;
    }
    int ok = 1;
    if (thread < 0)
        ok = startPlayer(); // played without pgeWavInit: start the player now
    else
        sceKernelWakeupThread(thread);
    return HH_RET(ok, static_cast<const void *>(wav));
}

void pgeWavStop(pgeWav *wav) {
    HH_API("pgeWavStop");
    if (wav) {
        std::lock_guard lock(gMutex);
        wav->playing = false;
    }
    HH_VOID(static_cast<const void *>(wav));
}

void pgeWavStopAll(void) {
    HH_API("pgeWavStopAll");
    {
        std::lock_guard lock(gMutex);
        for (pgeWav *wav : gPlayer.sounds)
            wav->playing = false;
    }
    HH_VOID();
}

void pgeWavLoop(pgeWav *wav, unsigned int loop) {
    HH_API("pgeWavLoop");
    if (wav) {
        std::lock_guard lock(gMutex);
        wav->loop = loop != 0;
    }
    HH_VOID(static_cast<const void *>(wav), loop);
}

void pgeWavVolume(pgeWav *wav, unsigned char leftvolume, unsigned char rightvolume) {
    HH_API("pgeWavVolume");
    if (wav) {
        std::lock_guard lock(gMutex);
        wav->left = leftvolume;
        wav->right = rightvolume;
    }
    HH_VOID(static_cast<const void *>(wav), leftvolume, rightvolume);
}

} // extern "C"
