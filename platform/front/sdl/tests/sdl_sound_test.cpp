// The window's sound on the test desktop's sound device (PulseAudio's null
// sink, or SDL's disk driver; SDL's dummy driver when run by hand): the
// machine's calls never wait for it, the queue stays bounded, and what is fed
// at real time is played without a gap.
#include "../sdl_frontend.hpp"
#include "desktop.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace hh {
namespace {

constexpr std::size_t kDisplayFrame = 735; // the sound of one display frame
constexpr std::size_t kLead = SoundQueue::framesOf(SoundQueue::kLeadMs);

// Sound comes far faster than the device plays it (two seconds at once, not
// attached to a machine): the call never waits, and what does not fit in the
// queue is dropped.
TEST(SdlSound, QueuedSoundStaysWithinItsBound) {
    test::useTestDesktop();
    SdlFrontEnd fe(SdlOptions{1, {}, true, "Vigilo test", {}, {}});
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) GTEST_SKIP() << "no SDL sound driver: " << SDL_GetError();
    EXPECT_TRUE(fe.live());
    std::vector<std::int16_t> chunk(1024 * 2, 1000);
    for (int i = 0; i < 2 * 44100 / 1024; i++) fe.audio(chunk.data(), 1024);
    EXPECT_GT(fe.queuedAudioBytes(), 0u);
    EXPECT_LE(fe.queuedAudioBytes(), SoundQueue::framesOf(SoundQueue::kCapacityMs) * 4);
    SoundFed fed = fe.soundFed();
    EXPECT_EQ(fed.queued + fed.dropped, 2u * 44100 / 1024 * 1024);
    EXPECT_GT(fed.dropped, 44100u);
}

// The silence of a sleep reaches the sound device like the sound around it,
// so that the device keeps its lead while the handheld is off; a gap longer
// than the queue holds is cut, not waited for.
TEST(SdlSound, SilenceWhileOffIsPlayedLikeSound) {
    test::useTestDesktop();
    SdlFrontEnd fe(SdlOptions{1, {}, true, "Vigilo test", {}, {}});
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) GTEST_SKIP() << "no SDL sound driver: " << SDL_GetError();
    std::vector<std::int16_t> frame(735 * 2, 1000); // one display frame of sound
    fe.audio(frame.data(), 735);
    fe.audioGap(3 * 735); // asleep for three frames
    fe.audio(frame.data(), 735);
    EXPECT_EQ(fe.soundFed().queued, 5u * 735);
    EXPECT_EQ(fe.soundFed().dropped, 0u);
    fe.audioGap(44100u * 3600); // an hour in standby at once
    EXPECT_LE(fe.queuedAudioBytes(), SoundQueue::framesOf(SoundQueue::kSilenceTopMs) * 4);
    EXPECT_GT(fe.soundFed().dropped, 44100u * 3599);
}

// While the handheld is off the sound device is closed, so that the sound
// server can rest; it opens again when the handheld comes on and plays what
// follows. The window stays a live player throughout.
TEST(SdlSound, TheDeviceRestsWhileTheHandheldIsOff) {
    test::useTestDesktop();
    SdlOptions options{1, {}, true, "Vigilo test", {}, {}};
    options.soundRestAfterMs = 0; // at once, as a handheld off for long
    SdlFrontEnd fe(options);
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) GTEST_SKIP() << "no SDL sound driver: " << SDL_GetError();
    std::vector<std::uint32_t> dark(kScreenWidth * kScreenHeight, 0xff000000u);
    std::vector<std::int16_t> sound(kDisplayFrame * 2, 1000);
    auto frame = [&](Power power) { fe.frame(FrameInfo{1000000, 60, dark.data(), power, false, 0}); };
    struct Step {
        Power power;
        bool open;
    };
    for (Step step : {Step{Power::On, true}, Step{Power::Asleep, false}, Step{Power::Asleep, false},
                      Step{Power::On, true}, Step{Power::Standby, false}, Step{Power::On, true}}) {
        SCOPED_TRACE(static_cast<int>(step.power));
        frame(step.power);
        EXPECT_EQ(fe.soundDeviceOpen(), step.open);
        EXPECT_TRUE(fe.live());
        std::uint64_t queued = fe.soundFed().queued;
        fe.audio(sound.data(), kDisplayFrame);
        fe.audioGap(kDisplayFrame);
        // Sound reaches the queue only while the device is open.
        EXPECT_EQ(fe.soundFed().queued - queued, step.open ? 2 * kDisplayFrame : 0u);
        if (!step.open) { EXPECT_EQ(fe.queuedAudioBytes(), 0u); }
    }
    // By default a handheld only just put to sleep keeps its device.
    SdlFrontEnd waiting(SdlOptions{1, {}, true, "Vigilo test", {}, {}});
    waiting.frame(FrameInfo{1000000, 60, dark.data(), Power::On, false, 0});
    waiting.frame(FrameInfo{1000000, 60, dark.data(), Power::Asleep, false, 0});
    EXPECT_TRUE(waiting.soundDeviceOpen());
}

// Without a sound device the window is no live player: the machine may hand
// it every sound, as to any other front end.
TEST(SdlSound, IsLiveOnlyWithASoundDevice) {
    test::useTestDesktop();
    SdlFrontEnd silent(SdlOptions{1, {}, false, "Vigilo test", {}, {}});
    EXPECT_FALSE(silent.live());
    silent.audioGap(44100);
    EXPECT_EQ(silent.queuedAudioBytes(), 0u);
}

} // namespace
} // namespace hh
