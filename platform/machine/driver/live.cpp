// What a live front end gets in real time: only the present (FrontEnd::live);
// and when a device that is off ticks.
#include "constants.hpp"
#include "real_time.hpp"

#include "machine/board_record.hpp"

#include <algorithm>

namespace hh {

using namespace real_time;

bool RealTime::liveFrameDue(std::uint64_t behind) const {
    // Until handing() has noted a lag, since is the present, so a machine just fallen behind gets
    // no frame. Behind since 10.00 s with the last frame at 9.99 s, the next is due at 10.25 s.
    const std::uint64_t since = behindSince_ ? behindSince_ : hostNow_;
    return behind <= kLiveLagUs || hostNow_ >= std::max(liveFrameAt_, since) + kBehindFrameUs;
}

RealTime::Handing RealTime::handing(bool frame, const Audio::Output &sound, std::uint64_t outPos) {
    Handing h;
    std::uint64_t behind = behindUs();
    if (behind <= kLiveLagUs)
        behindSince_ = 0;
    else if (!behindSince_)
        behindSince_ = hostNow_;
    h.liveFrame = frame && liveFrameDue(behind);
    if (h.liveFrame) liveFrameAt_ = hostNow_;
    h.poll = on && (h.liveFrame || hostNow_ >= polledAt_ + kPollUs);
    if (h.poll) polledAt_ = hostNow_;
    // This much lag also means wall_ exceeds kLiveSoundUs * speed, so the subtraction below cannot
    // wrap.
    if (behind > kLiveSoundUs) {
        std::uint64_t total = 0;
        for (const Audio::Run &run : sound.runs) total += run.frames;
        std::uint64_t keepFrom = Audio::sampleAt(wall_ - static_cast<std::uint64_t>(kLiveSoundUs * speed));
        std::uint64_t start = outPos - total;
        // In samples: with outPos 5000 and total 1000, start is 4000; a keepFrom of 4300 skips
        // 300, one of 6000 skips all 1000.
        h.liveSkip = keepFrom > start ? std::min(total, keepFrom - start) : 0;
    }
    return h;
}

std::uint64_t RealTime::offTickAt(bool first) const {
    return std::max(b_.kernel.now, wall_) + (first ? kFirstOffTickUs : kOffTickUs);
}

} // namespace hh
