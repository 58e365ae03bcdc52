// Audio: 8 hardware channels at 44,100 Hz mixed into one stereo stream.
//
// Time runs in samples of cpu time. A channel plays its buffers back to back;
// one buffer may wait behind the one playing.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "../include/psptypes.h"

namespace hh {

struct Module;

struct Audio {
    static constexpr int kChannels = 8;
    static constexpr std::uint64_t kRate = 44100;

    struct Segment {
        std::uint64_t start;          // cpu sample index
        std::vector<std::int16_t> lr; // stereo, volume applied
        std::uint64_t end() const { return start + lr.size() / 2; }
    };
    struct Channel {
        bool reserved = false;
        Module *owner = nullptr;
        int samples = 0;
        int format = 0;
        std::deque<Segment> queue;
        std::uint64_t end = 0; // cpu sample at which the last queued buffer ends
    };
    Channel ch[kChannels];
    // Buffers of released channels still play out, as the hardware had them.
    std::deque<Segment> draining;

    std::uint64_t cpuPos = 0; // cpu samples mixed so far
    std::uint64_t outPos = 0; // output samples (of the device clock) delivered so far
    std::vector<std::int16_t> pending; // mixed, not yet handed to the front ends
    std::uint64_t pendingGap = 0;      // silence while off, not yet handed on
    std::vector<std::int32_t> scratch; // the mix before saturation

    static std::uint64_t sampleAt(std::uint64_t us) { return us * kRate / 1000000ull; }
    static std::uint64_t timeOf(std::uint64_t sample) { return (sample * 1000000ull + kRate - 1) / kRate; }

    // Mixes up to the given clocks; on says whether the device plays.
    void advance(std::uint64_t nowUs, std::uint64_t cpuUs, bool on);
    void release(int channel); // the channel is free; what it had queued still plays
    void releaseAll();         // silence at once (standby)
};

} // namespace hh
