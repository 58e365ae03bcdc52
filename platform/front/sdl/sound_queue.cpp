/*
 * Frames wait in a fixed ring described by read_ and fill_, from which the next free slot is
 * worked out. push and pushSilence trim their input to the room left and hand it to put; pull
 * copies frames out at the rate steer sets by repeating or skipping some. Each public method after
 * the constructor locks mutex_, while put and steer rely on their caller holding it.
 */
#include "sound_queue.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hh {

namespace {

constexpr std::size_t kCapacity = SoundQueue::framesOf(SoundQueue::kCapacityMs);
constexpr std::size_t kLead = SoundQueue::framesOf(SoundQueue::kLeadMs);
constexpr std::size_t kBand = SoundQueue::framesOf(SoundQueue::kBandMs);
constexpr std::size_t kSilenceTop = SoundQueue::framesOf(SoundQueue::kSilenceTopMs);
// The average follows the lead over about half a second of pulls.
constexpr double kSmoothing = static_cast<double>(SoundQueue::framesOf(500));
// The correction grows with the distance past the band and is at its
// largest two bands past it.
constexpr double kMaxCorrection = 1.0 / SoundQueue::kMaxCorrectionEvery;
constexpr double kFullCorrectionAt = 2.0 * kBand;

} // namespace

SoundQueue::SoundQueue() : ring_(2 * kCapacity) {}

void SoundQueue::push(const std::int16_t *stereo, std::size_t frames) {
    std::lock_guard lock(mutex_);
    std::size_t room = std::min(frames, kCapacity - fill_);
    put(stereo, room);
    counts_.queued += room;
    counts_.dropped += frames - room;
}

void SoundQueue::pushSilence(std::size_t frames) {
    std::lock_guard lock(mutex_);
    // push can fill the queue past kSilenceTop, where the unsigned subtraction would wrap to a
    // huge room; hence the 0.
    std::size_t room = std::min(frames, fill_ < kSilenceTop ? kSilenceTop - fill_ : 0);
    put(nullptr, room);
    counts_.queued += room;
    counts_.dropped += frames - room;
}

// The caller has already cut frames to the free room; more would overwrite frames not yet played.
void SoundQueue::put(const std::int16_t *stereo, std::size_t frames) {
    std::size_t at = (read_ + fill_) % kCapacity;
    int peak = 0;
    for (std::size_t left = frames; left;) {
        // A run stops at the ring's end and the rest goes on from slot 0: 100 frames at slot 11000
        // of 11025 go in as 25 and then 75.
        std::size_t n = std::min(left, kCapacity - at);
        if (stereo) {
            std::int16_t *to = &ring_[2 * at];
            if (volume_ == 100)
                std::memcpy(to, stereo, n * 2 * sizeof(std::int16_t));
            else
                for (std::size_t i = 0; i < 2 * n; i++) to[i] = static_cast<std::int16_t>(stereo[i] * volume_ / 100);
            for (std::size_t i = 0; i < 2 * n; i++) peak = std::max(peak, std::abs(static_cast<int>(to[i])));
            stereo += 2 * n;
        } else
            std::memset(&ring_[2 * at], 0, n * 2 * sizeof(std::int16_t));
        at = (at + n) % kCapacity;
        left -= n;
    }
    fill_ += frames;
    if (stereo) counts_.lastPeak = peak;
}

void SoundQueue::steer(std::size_t frames) {
    averageFill_ +=
        (static_cast<double>(fill_) - averageFill_) * std::min(1.0, static_cast<double>(frames) / kSmoothing);
    double off = averageFill_ - static_cast<double>(kLead);
    double past = std::abs(off) - static_cast<double>(kBand);
    // An average of 6614 frames is 2204 over the aim of 4410 and 1102 past the band, half of
    // kFullCorrectionAt: the correction is 1/32, one frame skipped in 32. Below the aim the sign
    // turns and frames are repeated.
    correction_ = past <= 0 ? 0 : std::copysign(kMaxCorrection * std::min(1.0, past / kFullCorrectionAt), off);
}

void SoundQueue::pull(std::int16_t *out, std::size_t frames) {
    std::lock_guard lock(mutex_);
    if (!playing_ && fill_ >= kLead) {
        playing_ = true;
        // Starting from the real fill keeps an average left from before the silence from
        // correcting a fresh lead.
        averageFill_ = static_cast<double>(fill_);
        correctionDue_ = 0;
    }
    std::size_t i = 0;
    if (playing_) {
        steer(frames);
        for (; i < frames; i++) {
            if (fill_ == 0) {
                // Ran dry: silence until the lead is back.
                playing_ = false;
                counts_.underruns++;
                break;
            }
            std::memcpy(out + 2 * i, &ring_[2 * read_], 2 * sizeof(std::int16_t));
            correctionDue_ += correction_;
            if (correctionDue_ <= -1) {
                // This frame is played again next time round.
                correctionDue_ += 1;
                counts_.repeated++;
                continue;
            }
            read_ = (read_ + 1) % kCapacity;
            fill_--;
            counts_.played++;
            // With nothing left to skip, the amount due is carried to a later frame.
            if (correctionDue_ >= 1 && fill_ > 0) {
                correctionDue_ -= 1;
                read_ = (read_ + 1) % kCapacity;
                fill_--;
                counts_.skipped++;
            }
        }
    }
    std::memset(out + 2 * i, 0, (frames - i) * 2 * sizeof(std::int16_t));
    counts_.starved += frames - i;
}

void SoundQueue::clear() {
    std::lock_guard lock(mutex_);
    counts_.dropped += fill_;
    // The average and the correction due can stay stale here, since pull sets both anew before it
    // plays again.
    read_ = fill_ = 0;
    playing_ = false;
}

void SoundQueue::setVolume(int percent) {
    std::lock_guard lock(mutex_);
    volume_ = std::clamp(percent, 0, 100);
}

std::size_t SoundQueue::queuedFrames() const {
    std::lock_guard lock(mutex_);
    return fill_;
}

SoundFed SoundQueue::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

} // namespace hh
