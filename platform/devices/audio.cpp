// The sound hardware: channels, their queues and the mix, in samples of the
// device clock.
#include "audio.hpp"

#include "pspaudio.h"
#include "psperror.h"

#include <algorithm>

namespace hh {

// Extends the last run when it is of the same kind, so neighbouring runs always differ: 100 silent
// frames and then 50 more make one run of 150.
void Audio::addRun(std::uint64_t frames, bool silent) {
    if (!pending.runs.empty() && pending.runs.back().silent == silent)
        pending.runs.back().frames += frames;
    else
        pending.runs.push_back(Run{frames, silent});
}

void Audio::advance(std::uint64_t nowUs, bool on) {
    std::uint64_t outTarget = sampleAt(nowUs);
    // A clock that has not reached a new sample changes nothing, so calling again at the same time
    // is harmless.
    if (outTarget <= outPos) return;
    std::uint64_t n = outTarget - outPos;
    outPos = outTarget;
    // cpuPos stays put while the device is off, so queued buffers resume where they stopped.
    if (!on) {
        addRun(n, true);
        return;
    }
    // Exactly as many channel samples as device samples: the two clocks
    // differ by the whole samples spent off, never by a part of one.
    std::uint64_t cpuTarget = cpuPos + n;
    auto sounds = [&](const std::deque<Segment> &queue) {
        for (const Segment &s : queue)
            if (s.start < cpuTarget && s.end() > cpuPos) return true;
        return false;
    };
    bool sounding = sounds(draining);
    for (const Channel &c : ch) sounding = sounding || sounds(c.queue);
    auto played = [&](std::deque<Segment> &queue) {
        while (!queue.empty() && queue.front().end() <= cpuTarget) queue.pop_front();
    };
    if (!sounding) {
        for (Channel &c : ch) played(c.queue);
        played(draining);
        cpuPos = cpuTarget;
        addRun(n, true);
        return;
    }
    std::vector<std::int32_t> &acc = scratch;
    acc.assign(2 * n, 0);
    auto mix = [&](std::deque<Segment> &queue) {
        for (const Segment &s : queue) {
            // Only the overlap is mixed. With cpuPos 100, cpuTarget 200 and a segment from 150 to
            // 400, its first 50 frames land in frames 50 to 99, and the rest waits. A finished
            // segment stuck behind a longer one has no overlap and adds nothing.
            std::uint64_t from = std::max(s.start, cpuPos), to = std::min(s.end(), cpuTarget);
            for (std::uint64_t i = from; i < to; i++) {
                acc[2 * (i - cpuPos)] += s.lr[2 * (i - s.start)];
                acc[2 * (i - cpuPos) + 1] += s.lr[2 * (i - s.start) + 1];
            }
        }
        played(queue);
    };
    for (Channel &c : ch) mix(c.queue);
    mix(draining);
    cpuPos = cpuTarget;
    std::vector<std::int16_t> &pcm = pending.pcm;
    std::size_t base = pcm.size();
    pcm.resize(base + 2 * n);
    // The sum is kept in 32 bits and clamped only here, so loud channels can still cancel out.
    for (std::size_t i = 0; i < 2 * n; i++)
        pcm[base + i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
    addRun(n, false);
}

void Audio::release(int channel) {
    Channel &c = ch[channel];
    // Segments keep their start samples, so they play on at the same moments.
    for (Segment &s : c.queue) draining.push_back(std::move(s));
    c = Channel{};
}

void Audio::releaseAll() {
    for (Channel &c : ch) c = Channel{};
    draining.clear();
    waits.clear();
}

} // namespace hh
