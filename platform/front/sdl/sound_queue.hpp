// The sound between the machine and a sound device: a bounded queue of
// stereo 16-bit frames at 44,100 Hz that the machine's thread fills and the
// device's own thread drains. Neither side ever waits for the other: what
// does not fit is dropped, and a device that finds too little plays silence.
//
// The device plays only with a lead queued (a cushion against the host's
// jitter): at the start, and again after it ran dry, it plays silence until
// the lead is there. A device a little slower or faster than the sound comes
// is absorbed by playing single frames twice or not at all, spread out, so
// that the lead stays within a band around its aim.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hh {

// What became of the stream: frames taken in (sound and silence) and dropped
// (no room at the queue's door, or cleared unplayed); what the device played of them, and the silence it
// played for want of sound (at the start, and each time it ran dry, until the
// lead was back); single frames left out or played twice to hold the lead.
struct SoundFed {
    std::uint64_t queued = 0, dropped = 0;
    std::uint64_t played = 0, starved = 0, underruns = 0;
    std::uint64_t skipped = 0, repeated = 0;
    // The largest magnitude of a sample in the last frames of sound taken
    // in, at the volume they were taken in with.
    int lastPeak = 0;
};

class SoundQueue {
public:
    static constexpr std::size_t kRate = 44100; // frames per second
    static constexpr std::size_t framesOf(std::size_t ms) { return kRate * ms / 1000; }
    // The lead the device keeps. Sound comes a display frame (17 ms) at a
    // time, the window's device takes 46 ms at a time, and a loaded host can
    // hold the machine's thread back for some tens of milliseconds more:
    // 100 ms covers all three, and with the device's own buffer still lets a
    // beep follow its key press within about a seventh of a second.
    static constexpr std::size_t kLeadMs = 100;
    // No correction while the lead, averaged over about half a second, is
    // within this of its aim: a device that keeps time plays every frame.
    static constexpr std::size_t kBandMs = 25;
    // At most one frame in this many is left out or played twice: enough for
    // a device 6 % off, spread too thin to be heard as a click.
    static constexpr std::size_t kMaxCorrectionEvery = 16;
    // The queue's bound: sound past it is dropped.
    static constexpr std::size_t kCapacityMs = 250;
    // Silence (a gap, possibly hours) fills the queue no further than this:
    // more would only delay what follows. The ordinary ups and downs of the
    // lead (a display frame in, a device buffer out) stay below it, so the
    // pauses of a tune keep their length.
    static constexpr std::size_t kSilenceTopMs = kLeadMs + 2 * kBandMs;

    SoundQueue();

    // The machine's side: frames of sound (interleaved stereo), or a length
    // of silence. Returns at once; what does not fit is counted as dropped.
    void push(const std::int16_t *stereo, std::size_t frames);
    void pushSilence(std::size_t frames);
    // The device's side: fills out with frames interleaved stereo.
    void pull(std::int16_t *out, std::size_t frames);
    // Drops everything queued; the device plays silence until a lead is back.
    void clear();
    // The level sound is taken in at from now on, in per cent (0 to 100).
    void setVolume(int percent);

    std::size_t queuedFrames() const;
    SoundFed counts() const;

private:
    void put(const std::int16_t *stereo, std::size_t frames); // null: silence
    void steer(std::size_t frames);

    mutable std::mutex mutex_;
    std::vector<std::int16_t> ring_; // capacity frames, stereo
    std::size_t read_ = 0, fill_ = 0;
    bool playing_ = false;
    int volume_ = 100;
    double averageFill_ = 0;   // frames, smoothed over about half a second of pulls
    double correction_ = 0;    // frames to leave out (> 0) or repeat (< 0) per frame played
    double correctionDue_ = 0; // carried between frames: a frame is corrected when it reaches +-1
    SoundFed counts_;
};

} // namespace hh
