// Audio: 8 hardware channels at 44,100 Hz mixed into one stereo stream.
//
// One sample clock drives the sound: the device's samples since the first
// power-on, counted from the device clock (`now`), which runs through sleep and
// standby. The channels play only while the device is on; their clock is the
// device's samples less those spent off, so the two always differ by a whole
// number of samples and every sample the channels play is delivered once, in
// order. A channel plays its buffers back to back; one buffer may wait behind
// the one playing.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "psptypes.h"

namespace hh {

struct Module;

struct Audio {
    static constexpr int kChannels = 8;
    static constexpr std::uint64_t kRate = 44100;

    struct Segment {
        std::uint64_t start;          // channel sample index
        std::vector<std::int16_t> lr; // stereo, volume applied
        std::uint64_t end() const { return start + lr.size() / 2; }
    };
    struct Channel {
        bool reserved = false;
        Module *owner = nullptr;
        int samples = 0;
        int format = 0;
        int left = 0, right = 0; // the last volumes given; 0 from the reservation
        std::deque<Segment> queue;
        std::uint64_t end = 0; // channel sample at which the last queued buffer ends
    };
    Channel ch[kChannels];
    // Buffers of released channels still play out, as the hardware had them.
    std::deque<Segment> draining;

    // What the front ends get, in order: runs of mixed sound and runs of
    // silence. Silence (no channel plays, or the device is off) is only a
    // length: no buffer is filled for it.
    struct Run {
        std::uint64_t frames;
        bool silent;
    };
    struct Output {
        std::vector<std::int16_t> pcm; // the sound of the runs that are not silent, stereo
        std::vector<Run> runs;
        bool empty() const { return runs.empty(); }
        void clear() { pcm.clear(), runs.clear(); }
    };

    std::uint64_t cpuPos = 0;              // channel samples mixed so far (the device's while on)
    std::uint64_t outPos = 0;              // device samples delivered so far, sound and silence
    Output pending;                        // mixed, not yet handed to the front ends
    std::vector<std::int32_t> scratch;     // the mix before saturation
    std::map<SceUID, std::uint64_t> waits; // threads in blocking output: the sample each waits for

    static std::uint64_t sampleAt(std::uint64_t us) { return us * kRate / 1000000ull; }
    static std::uint64_t timeOf(std::uint64_t sample) { return (sample * 1000000ull + kRate - 1) / kRate; }

    // Mixes up to the device clock; on says whether the device plays. Every
    // device sample is either mixed (on) or silence (off).
    void advance(std::uint64_t nowUs, bool on);
    // The device time at which the channels reach the given sample, if the
    // device stays on from the last advance.
    std::uint64_t deviceTimeOf(std::uint64_t sample) const {
        return timeOf(outPos + (sample > cpuPos ? sample - cpuPos : 0));
    }
    // Moves what was mixed since the last take into a buffer that stays valid
    // until the next take (both keep their memory, so a run allocates nothing).
    const Output &take() {
        std::swap(pending, taken_);
        pending.clear();
        return taken_;
    }
    void release(int channel); // the channel is free; what it had queued still plays
    void releaseAll();         // silence at once (standby)

private:
    void addRun(std::uint64_t frames, bool silent);
    Output taken_;
};

} // namespace hh
