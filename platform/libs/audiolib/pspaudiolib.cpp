// The SDK's audio helper: four voices, each filled by a callback of the
// program. Init only makes the helper ready; a voice takes a hardware channel
// (any free one) and a thread of its own when it is first given a callback,
// and gives the channel back when its callback is cleared. So the helper never
// holds channels that the players reserve by number.
#include <pspaudio.h>
#include <pspaudiolib.h>
#include <pspthreadman.h>

#include "host/lifecycle.hpp"
#include "libs/common/player_thread.hpp"
#include "host/trace.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Voice {
    pspAudioCallback_t callback = nullptr;
    void *data = nullptr;
    int left = PSP_AUDIO_VOLUME_MAX, right = PSP_AUDIO_VOLUME_MAX;
};

struct Voices {
    bool ready = false;
    Voice voices[PSP_NUM_AUDIO_CHANNELS];
};

// The calling program's helper.
struct State : hh::LibraryState {
    Voices voices;
    hh::libs::PlayerThread threads[PSP_NUM_AUDIO_CHANNELS];
};

State &state() { return hh::programState<State>(); }

bool validVoice(int voice) { return voice >= 0 && voice < PSP_NUM_AUDIO_CHANNELS; }

// The thread of one voice: a block from its callback, played on a channel the
// thread holds while the voice has a callback.
struct VoicePlayer {
    State &s;
    int index;
    std::vector<std::int16_t> block = std::vector<std::int16_t>(2 * PSP_NUM_AUDIO_SAMPLES);
    int channel = -1;

    void release() {
        if (channel >= 0) sceAudioChRelease(channel);
        channel = -1;
    }

    hh::libs::PlayerThread::Pass pass() {
        const Voice voice = s.voices.voices[index]; // as it was when the block was asked for
        if (!voice.callback) {
            release();
            return hh::libs::PlayerThread::Pass::Idle;
        }
        if (channel < 0) {
            channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, PSP_NUM_AUDIO_SAMPLES, PSP_AUDIO_FORMAT_STEREO);
            if (channel < 0) {
                std::fprintf(stderr,
                             "pspAudioSetChannelCallback: no free audio channel for voice %d (error 0x%08X); "
                             "its callback is dropped; release a channel first\n",
                             index, static_cast<unsigned>(channel));
                s.voices.voices[index].callback = nullptr;
                return hh::libs::PlayerThread::Pass::Played;
            }
        }
        voice.callback(block.data(), PSP_NUM_AUDIO_SAMPLES, voice.data);
        sceAudioOutputPannedBlocking(channel, voice.left, voice.right, block.data());
        return hh::libs::PlayerThread::Pass::Played;
    }
};

} // namespace

extern "C" {

int pspAudioInit(void) {
    HH_API("pspAudioInit");
    state().voices.ready = true;
    return HH_RET(0);
}

void pspAudioEnd(void) {
    HH_API("pspAudioEnd");
    State &s = state();
    for (hh::libs::PlayerThread &thread : s.threads) thread.requestQuit();
    for (hh::libs::PlayerThread &thread : s.threads) thread.join();
    s.voices = Voices{};
    HH_VOID();
}

void pspAudioSetChannelCallback(int channel, pspAudioCallback_t callback, void *pdata) {
    HH_API("pspAudioSetChannelCallback");
    State &s = state();
    bool start = false, wake = false;
    if (validVoice(channel) && !s.voices.ready) {
        std::fprintf(stderr, "pspAudioSetChannelCallback: call pspAudioInit first; voice %d stays silent\n", channel);
    } else if (validVoice(channel)) {
        Voice &v = s.voices.voices[channel];
        v.callback = callback;
        v.data = pdata;
        start = !s.threads[channel].running() && callback;
        wake = s.threads[channel].running();
    }
    if (start) {
        auto player = std::make_shared<VoicePlayer>(VoicePlayer{s, channel});
        if (const int error = s.threads[channel].start(
                "audiolib voice", {[player] { return player->pass(); }, [player] { player->release(); }});
            error < 0)
            std::fprintf(stderr, "pspAudioSetChannelCallback: cannot start the thread of voice %d (error 0x%08X)\n",
                         channel, static_cast<unsigned>(error));
    } else if (wake) {
        s.threads[channel].wake();
    }
    HH_VOID(channel, reinterpret_cast<const void *>(callback), pdata);
}

void pspAudioSetVolume(int channel, int left, int right) {
    HH_API("pspAudioSetVolume");
    if (validVoice(channel)) {
        Voice &v = state().voices.voices[channel];
        v.left = std::clamp(left, 0, 0xFFFF);
        v.right = std::clamp(right, 0, 0xFFFF);
    }
    HH_VOID(channel, left, right);
}

} // extern "C"
