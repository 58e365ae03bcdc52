// The window's sound fed at real time on the test desktop's sound device:
// played whole, as PulseAudio's null sink's monitor records it, or with SDL's
// disk driver as the queue's counts say. Whether it plays without a gap on a
// loaded host is a matter of timing, measured by bench/sound_gaps.sh, not here.
#include "../sdl_frontend.hpp"
#include "desktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace hh {
namespace {

constexpr std::size_t kDisplayFrame = 735; // the sound of one display frame
constexpr std::size_t kLead = SoundQueue::framesOf(SoundQueue::kLeadMs);

// The device's lead is handed a display frame at a time whenever it runs
// below the lead, as the machine does at real time: three seconds of a tone,
// then silence until the tone has left the queue. The sink's monitor then
// holds the tone, about as long as what was fed less the frames the queue left
// out (or plus those it repeated), and nothing was dropped at the queue's door.
// The device running dry, and gaps, are said but not held: a host loaded by
// other work can keep the feeding thread back.
TEST(SdlSound, PlaysWhatItIsFedAtRealTime) {
    const test::Desktop &desktop = test::useTestDesktop();
    if (desktop.sound == "dummy") GTEST_SKIP() << "no sound device here: ctest starts one (" << desktop.says << ")";
    std::optional<test::SinkRecording> recording;
    if (!desktop.sink.empty()) recording.emplace(desktop.sink);
    SdlFrontEnd fe(SdlOptions{1, {}, true, "Vigilo test", {}, {}});
    ASSERT_TRUE(fe.live()) << "the sound device did not open: " << desktop.says;

    // 441 Hz: a period is 100 frames.
    const std::size_t toneFrames = 3 * SoundQueue::kRate;
    std::vector<std::int16_t> tone(2 * toneFrames);
    for (std::size_t i = 0; i < toneFrames; i++)
        tone[2 * i] = tone[2 * i + 1] = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * M_PI * i / 100.0)));
    // Hands the next display frame whenever the queue holds less than the lead.
    std::size_t fed = 0;
    auto feedOrWait = [&](bool sound) {
        if (fe.queuedAudioBytes() / 4 >= kLead) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (sound) {
            std::size_t n = std::min(kDisplayFrame, toneFrames - fed);
            fe.audio(&tone[2 * fed], n);
            fed += n;
        } else
            fe.audioGap(kDisplayFrame);
    };
    while (fed < toneFrames) feedOrWait(true);
    // Until the tone has left the queue, and the device's own buffers after it.
    while (fe.soundFed().played < toneFrames + SoundQueue::framesOf(300)) feedOrWait(false);

    SoundFed counts = fe.soundFed();
    EXPECT_EQ(counts.dropped, 0u);
    std::printf("the device ran dry %llu times\n", static_cast<unsigned long long>(counts.underruns));
    if (!recording) {
        std::printf("checked the queue's counts only: %s\n", desktop.says.c_str());
        return;
    }
    std::vector<std::int16_t> heard = recording->stop();
    std::size_t frames = heard.size() / 2, first = frames, last = 0;
    for (std::size_t i = 0; i < frames; i++)
        if (std::abs(heard[2 * i]) > 1000) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, frames) << "the sink's monitor recorded no tone in " << frames << " frames";
    std::size_t quiet = 0, longestQuiet = 0;
    for (std::size_t i = first; i <= last; i++) {
        quiet = std::abs(heard[2 * i]) < 100 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    std::printf("recorded %zu frames: the tone from frame %zu to %zu, longest quiet run %zu frames\n", frames, first,
                last, longestQuiet);
    // The recording client may miss a few hundred frames on a loaded host
    // (its source overruns; seen at a load of 70 on 8 cores), so the tone's
    // length is held only to 1 %: a device buffer lost on the way (2048
    // frames) still shows.
    // Silence the device played for want of sound may lie inside the tone.
    double played =
        static_cast<double>(toneFrames) - static_cast<double>(counts.skipped) + static_cast<double>(counts.repeated);
    double span = static_cast<double>(last - first + 1);
    EXPECT_GE(span, played - played / 100) << "the tone as played";
    EXPECT_LE(span, played + static_cast<double>(counts.starved) + played / 100) << "the tone as played";
}

} // namespace
} // namespace hh
