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
