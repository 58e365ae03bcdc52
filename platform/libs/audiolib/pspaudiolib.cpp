// The SDK's audio helper: four voices, each filled by a callback of the
// program. Init only makes the helper ready; a voice takes a hardware channel
// (any free one) and a thread of its own when it is first given a callback,
// and gives the channel back when its callback is cleared. So the helper never
// holds channels that the players reserve by number.
#include <pspaudio.h>
#include <pspaudiolib.h>
#include <pspthreadman.h>

#include "host/lifecycle.hpp"
#include "host/trace.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr int kVoicePriority = 0x12;

struct Voice {
    pspAudioCallback_t callback = nullptr;
    void *data = nullptr;
    int left = PSP_AUDIO_VOLUME_MAX, right = PSP_AUDIO_VOLUME_MAX;
    SceUID thread = -1;
};

std::mutex gMutex; // never held across a call that may block or into the program
struct State {
    bool ready = false;
    bool quit = false;
    Voice voices[PSP_NUM_AUDIO_CHANNELS];
};
State gState;

void onProgramEnd() {
    std::lock_guard lock(gMutex);
    gState = State{};
}

bool validVoice(int voice) { return voice >= 0 && voice < PSP_NUM_AUDIO_CHANNELS; }

int voiceThread(SceSize length, void *args) {
    const int index = length >= sizeof(int) ? *static_cast<const int *>(args) : -1;
    if (!validVoice(index))
        return -1;
    std::vector<std::int16_t> block(2 * PSP_NUM_AUDIO_SAMPLES);
    int channel = -1;
    for (;;) {
        Voice voice;
        bool quit;
        {
            std::lock_guard lock(gMutex);
            quit = gState.quit;
            voice = gState.voices[index];
        }
        if (quit)
            break;
        if (!voice.callback) {
            if (channel >= 0) {
                sceAudioChRelease(channel);
                channel = -1;
            }
            sceKernelSleepThread();
            continue;
        }
        if (channel < 0) {
            channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, PSP_NUM_AUDIO_SAMPLES, PSP_AUDIO_FORMAT_STEREO);
            if (channel < 0) {
                std::fprintf(stderr,
                             "pspAudioSetChannelCallback: no free audio channel for voice %d (error 0x%08X); "
                             "its callback is dropped; release a channel first\n",
                             index, static_cast<unsigned>(channel));
                std::lock_guard lock(gMutex);
                gState.voices[index].callback = nullptr;
                continue;
            }
        }
        voice.callback(block.data(), PSP_NUM_AUDIO_SAMPLES, voice.data);
        sceAudioOutputPannedBlocking(channel, voice.left, voice.right, block.data());
    }
    if (channel >= 0)
        sceAudioChRelease(channel);
    return 0;
}

} // namespace

extern "C" {

int pspAudioInit(void) {
    HH_API("pspAudioInit");
    hh::addProgramEndHook(onProgramEnd);
    {
        std::lock_guard lock(gMutex);
        gState.ready = true;
        gState.quit = false;
    }
    return HH_RET(0);
}

void pspAudioEnd(void) {
    HH_API("pspAudioEnd");
    std::vector<SceUID> threads;
    {
        std::lock_guard lock(gMutex);
        gState.quit = true;
        for (const Voice &v : gState.voices)
            if (v.thread >= 0)
                threads.push_back(v.thread);
    }
    for (SceUID t : threads) {
        sceKernelWakeupThread(t);
        sceKernelWaitThreadEnd(t, nullptr);
        sceKernelDeleteThread(t);
    }
    {
        std::lock_guard lock(gMutex);
        gState = State{};
    }
    HH_VOID();
}

void pspAudioSetChannelCallback(int channel, pspAudioCallback_t callback, void *pdata) {
    HH_API("pspAudioSetChannelCallback");
    SceUID thread = -1;
    bool start = false;
    if (validVoice(channel)) {
        std::lock_guard lock(gMutex);
        if (!gState.ready)
            std::fprintf(stderr, "pspAudioSetChannelCallback: call pspAudioInit first; voice %d stays silent\n",
                         channel);
        else {
            Voice &v = gState.voices[channel];
            v.callback = callback;
            v.data = pdata;
            thread = v.thread;
            start = thread < 0 && callback;
        }
    }
    if (start) {
        thread = sceKernelCreateThread("audiolib voice", voiceThread, kVoicePriority, 0x4000, PSP_THREAD_ATTR_USER,
                                       nullptr);
        if (thread >= 0 && sceKernelStartThread(thread, sizeof channel, &channel) >= 0) {
            std::lock_guard lock(gMutex);
            gState.voices[channel].thread = thread;
        } else {
            std::fprintf(stderr, "pspAudioSetChannelCallback: cannot start the thread of voice %d (error 0x%08X)\n",
                         channel, static_cast<unsigned>(thread));
            if (thread >= 0)
                sceKernelDeleteThread(thread);
            thread = -1;
        }
    } else if (thread >= 0) {
        sceKernelWakeupThread(thread);
    }
    HH_VOID(channel, reinterpret_cast<const void *>(callback), pdata);
}

void pspAudioSetVolume(int channel, int left, int right) {
    HH_API("pspAudioSetVolume");
    if (validVoice(channel)) {
        std::lock_guard lock(gMutex);
        gState.voices[channel].left = std::clamp(left, 0, 0xFFFF);
        gState.voices[channel].right = std::clamp(right, 0, 0xFFFF);
    }
    HH_VOID(channel, left, right);
}

} // extern "C"
