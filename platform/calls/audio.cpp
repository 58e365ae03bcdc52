// The audio calls: channels reserved, blocks queued and the waits for them.
#include "devices/audio.hpp"
#include "host/trace.hpp"
#include "kernel/kernel.hpp"
#include "machine/board.hpp"
#include "pspaudio.h"
#include "psperror.h"

#include <algorithm>

namespace hh {

// Readies the thread once the channels reach the sample. The wait runs on cpu
// time, which stands still while the device sleeps; a wake re-times it.
static void wakeAtSample(Kernel &k, Audio &a, SceUID id, std::uint64_t sample) {
    Thread *t = k.find(id);
    if (!t) return;
    a.waits[id] = sample;
    std::uint64_t at = a.deviceTimeOf(sample);
    std::uint64_t due = k.cpu + (at > k.now ? at - k.now : 0);
    k.wakeAtCpu(t, due, "audio output", [&a, id] { a.waits.erase(id); });
}

// After a sleep the samples the channels wait for lie a whole number of
// samples later, which is not the time asleep in whole microseconds.
void resumeAudioWaits(Kernel &k, Audio &a) {
    auto waits = std::move(a.waits);
    a.waits.clear();
    for (auto [id, sample] : waits) {
        Thread *t = k.find(id);
        if (!t || t->state() != ThreadState::Waiting || t->wait != Wait::Audio) continue;
        k.cancel(t->timer);
        wakeAtSample(k, a, id, sample);
    }
}

} // namespace hh

using namespace hh;

static bool validChannel(int channel) { return channel >= 0 && channel < Audio::kChannels; }

extern "C" {

static int audioChReserve(Audio &a, int channel, int samplecount, int format) {
    // The channel first: any negative one asks for the highest free one, as
    // -1 does. Then the sample count, then the format.
    int free = channel;
    if (channel < 0)
        for (free = Audio::kChannels - 1; free >= 0 && a.ch[free].reserved; free--) {}
    if (free < 0) return (int)SCE_AUDIO_ERROR_NO_CHANNELS_AVAILABLE;
    if (free >= Audio::kChannels || a.ch[free].reserved) return (int)SCE_AUDIO_ERROR_INVALID_CHANNEL;
    if (samplecount < PSP_AUDIO_SAMPLE_MIN || samplecount > PSP_AUDIO_SAMPLE_MAX || samplecount % 64 != 0)
        return (int)SCE_AUDIO_ERROR_INVALID_SIZE;
    if (format != PSP_AUDIO_FORMAT_STEREO && format != PSP_AUDIO_FORMAT_MONO)
        return (int)SCE_AUDIO_ERROR_INVALID_FORMAT;
    Audio::Channel &c = a.ch[free];
    c = Audio::Channel{};
    c.reserved = true;
    c.owner = currentModule();
    c.samples = samplecount;
    c.format = format;
    return free;
}

int sceAudioChReserve(int channel, int samplecount, int format) {
    HH_API("sceAudioChReserve");
    int r = audioChReserve(audio(), channel, samplecount, format);
    return HH_RET(r, channel, samplecount, format);
}

static int audioChRelease(Audio &a, int channel) {
    if (!validChannel(channel)) return (int)SCE_AUDIO_ERROR_INVALID_CHANNEL;
    if (!a.ch[channel].reserved) return (int)SCE_AUDIO_ERROR_NOT_RESERVED;
    a.advance(kernel().now, power() == Power::On);
    a.release(channel);
    return 0;
}

int sceAudioChRelease(int channel) {
    HH_API("sceAudioChRelease");
    int r = audioChRelease(audio(), channel);
    return HH_RET(r, channel);
}

// Blocks the calling thread until the channels reach the sample `due`.
static void waitForSample(Audio &a, std::uint64_t due) {
    Kernel &k = kernel();
    wakeAtSample(k, a, k.current()->id, due);
    k.block(Wait::Audio);
}

// The volumes are checked first, then the channel. A negative volume keeps the
// channel's last one (0 after the reservation). A null buffer queues nothing
// and returns once the channel has drained.
static int output(Audio &a, int channel, int left, int right, const void *buf) {
    if (left > 0xFFFF || right > 0xFFFF) return (int)SCE_AUDIO_ERROR_INVALID_VOLUME;
    if (!validChannel(channel)) return (int)SCE_AUDIO_ERROR_INVALID_CHANNEL;
    Audio::Channel &c = a.ch[channel];
    if (!c.reserved) return (int)SCE_AUDIO_ERROR_NOT_INITIALIZED;
    if (left >= 0) c.left = left;
    if (right >= 0) c.right = right;
    left = c.left;
    right = c.right;
    a.advance(kernel().now, true);
    std::uint64_t nowSample = a.cpuPos;
    int samples = c.samples;
    if (!buf) {
        if (c.end > nowSample) waitForSample(a, c.end);
        return samples;
    }
    std::uint64_t start = std::max(nowSample, c.end);
    Audio::Segment seg;
    seg.start = start;
    seg.lr.resize(2 * static_cast<std::size_t>(c.samples));
    const auto *in = static_cast<const std::int16_t *>(buf);
    bool mono = c.format == PSP_AUDIO_FORMAT_MONO;
    for (int i = 0; i < c.samples; i++) {
        std::int32_t l = mono ? in[i] : in[2 * i], r = mono ? in[i] : in[2 * i + 1];
        seg.lr[2 * i] = static_cast<std::int16_t>(std::clamp((l * left) >> 15, -32768, 32767));
        seg.lr[2 * i + 1] = static_cast<std::int16_t>(std::clamp((r * right) >> 15, -32768, 32767));
    }
    c.end = start + static_cast<std::uint64_t>(c.samples);
    c.queue.push_back(std::move(seg));
    // The buffer waits behind the one playing: return once that one drained.
    if (start > nowSample) waitForSample(a, start);
    return samples;
}

int sceAudioOutputBlocking(int channel, int vol, void *buf) {
    HH_API("sceAudioOutputBlocking");
    int r = output(audio(), channel, vol, vol, buf);
    return HH_RET(r, channel, vol, (const void *)buf);
}

static int audioOutputPannedBlocking(Audio &a, int channel, int leftvol, int rightvol, void *buf) {
    if (leftvol < 0 || rightvol < 0) return (int)SCE_AUDIO_ERROR_INVALID_VOLUME;
    return output(a, channel, leftvol, rightvol, buf);
}

// Unlike the single-volume call, the panned one refuses a negative volume.
int sceAudioOutputPannedBlocking(int channel, int leftvol, int rightvol, void *buf) {
    HH_API("sceAudioOutputPannedBlocking");
    int r = audioOutputPannedBlocking(audio(), channel, leftvol, rightvol, buf);
    return HH_RET(r, channel, leftvol, rightvol, (const void *)buf);
}

static int audioGetChannelRestLen(Audio &a, int channel) {
    if (!validChannel(channel)) return (int)SCE_AUDIO_ERROR_INVALID_CHANNEL;
    a.advance(kernel().now, power() == Power::On);
    const Audio::Channel &c = a.ch[channel];
    return c.end > a.cpuPos ? static_cast<int>(c.end - a.cpuPos) : 0;
}

int sceAudioGetChannelRestLen(int channel) {
    HH_API("sceAudioGetChannelRestLen");
    int r = audioGetChannelRestLen(audio(), channel);
    return HH_RET(r, channel);
}

static int audioSetChannelDataLen(Audio &a, int channel, int samplecount) {
    // The device checks the length before it looks at the reservation.
    if (!validChannel(channel)) return (int)SCE_AUDIO_ERROR_INVALID_CHANNEL;
    if (samplecount < PSP_AUDIO_SAMPLE_MIN || samplecount > PSP_AUDIO_SAMPLE_MAX || samplecount % 64 != 0)
        return (int)SCE_AUDIO_ERROR_INVALID_SIZE;
    if (!a.ch[channel].reserved) return (int)SCE_AUDIO_ERROR_NOT_INITIALIZED;
    a.ch[channel].samples = samplecount;
    return 0;
}

int sceAudioSetChannelDataLen(int channel, int samplecount) {
    HH_API("sceAudioSetChannelDataLen");
    int r = audioSetChannelDataLen(audio(), channel, samplecount);
    return HH_RET(r, channel, samplecount);
}

} // extern "C"
