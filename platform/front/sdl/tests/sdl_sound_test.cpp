// The window's sound on the test desktop's sound device (PulseAudio's null
// sink, or SDL's disk driver; SDL's dummy driver when run by hand): the
// machine's calls never wait for it, the queue stays bounded, and what is fed
// at real time is played without a gap.
#include "../sdl_frontend.hpp"
#include "desktop.hpp"
#include "sdl_test_support.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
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

// Whether the window shows the no-sound line.
bool noSoundLine(SdlFrontEnd &fe) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
    return test::showsNoSoundLine(out, w, h);
}

int handheldLines(const std::string &said) {
    int n = 0;
    for (std::size_t at = said.find("handheld:"); at != std::string::npos; at = said.find("handheld:", at + 1)) n++;
    return n;
}

// A window whose sound device cannot be opened (SDL's driver named here does
// not exist) says so in a line below the picture and in its title, on and off, and is still a
// live player; it tries again at once whenever the handheld is switched on,
// silently while that fails, and the notice goes with the device's return
// (SDL's dummy driver then). One line on stderr when it has none, one when
// it is back. A window without sound asked for says nothing of it.
TEST(SdlSound, SaysWhileItHasNoSoundDeviceAndTriesAgainWhenSwitchedOn) {
    test::useTestDesktop();
    std::string driver = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    std::optional<SdlFrontEnd> fe;
    fe.emplace(SdlOptions{1, {}, true, "Vigilo test", {}, {}});
    EXPECT_EQ(fe->windowTitle(), "Vigilo test - no sound") << "from the start";
    std::vector<std::uint32_t> dark(kScreenWidth * kScreenHeight, 0xff000000u);
    struct Step {
        const char *what;
        Power power;
        const char *driver; // SDL's sound driver from this step on; null: as before
        bool open;
        const char *title;
    };
    const Step steps[] = {
        {"on, no device", Power::On, nullptr, false, "Vigilo test - no sound"},
        {"asleep, no device", Power::Asleep, nullptr, false, "Vigilo test - asleep, no alarm set - no sound"},
        {"on again, tried, none", Power::On, nullptr, false, "Vigilo test - no sound"},
        {"in standby, a driver now", Power::Standby, "dummy", false,
         "Vigilo test - in standby, no alarm set - no sound"},
        {"on again, tried at once", Power::On, nullptr, true, "Vigilo test"},
        {"asleep with the device", Power::Asleep, nullptr, true, "Vigilo test - asleep, no alarm set"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.driver) setenv("SDL_AUDIODRIVER", step.driver, 1);
        fe->frame(FrameInfo{1000000, 60, dark.data(), step.power, false, 0});
        EXPECT_EQ(fe->soundDeviceOpen(), step.open);
        EXPECT_EQ(fe->windowTitle(), step.title);
        EXPECT_EQ(noSoundLine(*fe), !step.open);
        EXPECT_TRUE(fe->live());
    }
    fe.reset();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(handheldLines(said), 2) << said;
    EXPECT_NE(said.find("no sound device ("), std::string::npos) << said;
    EXPECT_NE(said.find("the sound device is back"), std::string::npos) << said;
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    if (driver.empty()) unsetenv("SDL_AUDIODRIVER");

    SdlFrontEnd silent(SdlOptions{1, {}, false, "Vigilo test", {}, {}});
    silent.frame(FrameInfo{1000000, 60, dark.data(), Power::On, false, 0});
    EXPECT_EQ(silent.windowTitle(), "Vigilo test");
    EXPECT_FALSE(noSoundLine(silent));
}

// The no-sound line hides nothing of the picture: it goes below it, in the
// letterbox's margin when that has room, else the picture makes room for it
// (at a whole scale still with integer scaling). The picture's area is
// compared, pixel by pixel, with the frame scaled: with the line and without.
TEST(SdlSound, TheNoSoundLineHidesNothingOfThePicture) {
    test::useTestDesktop();
    std::vector<std::uint32_t> frame(kScreenWidth * kScreenHeight);
    for (int y = 0; y < kScreenHeight; y++)
        for (int x = 0; x < kScreenWidth; x++)
            frame[static_cast<std::size_t>(y) * kScreenWidth + x] =
                0xff000000u | static_cast<std::uint32_t>(x * 0x010203 + y * 0x030501) | 0x404040u;
    // Pixels of the picture's area (scale times the frame at x, y) that are
    // not the frame's.
    auto wrongPixels = [&](const std::vector<std::uint32_t> &out, int w, int scale, int ox, int oy) {
        std::size_t wrong = 0;
        for (int y = 0; y < kScreenHeight * scale; y++)
            for (int x = 0; x < kScreenWidth * scale; x++)
                wrong += (out[static_cast<std::size_t>(oy + y) * w + ox + x] & 0xffffffu) !=
                         (frame[static_cast<std::size_t>(y / scale) * kScreenWidth + x / scale] & 0xffffffu);
        return wrong;
    };
    struct Picture {
        int scale, x, y;
    };
    struct Case {
        const char *what;
        int w, h;
        Scaling scaling;
        Picture without, with; // where the picture is without the line and with it
    } cases[] = {
        {"a margin below the picture", 960, 600, Scaling::Fill, {2, 0, 28}, {2, 0, 28}},
        {"no margin: the picture makes room", 960, 544, Scaling::Integer, {2, 0, 0}, {1, 240, 130}},
    };
    std::string driver = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool line : {false, true}) {
            SCOPED_TRACE(line ? "with the line" : "without");
            SdlOptions options{1, {}, line, "Vigilo test", {}, {}};
            options.window = WindowSettings{};
            options.window->width = c.w;
            options.window->height = c.h;
            options.window->scaling = c.scaling;
            SdlFrontEnd fe(options);
            fe.frame(FrameInfo{1000000, 60, frame.data(), Power::On, false, 0});
            int w = 0, h = 0;
            std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
            ASSERT_EQ(std::vector<int>({w, h}), std::vector<int>({c.w, c.h}));
            EXPECT_EQ(test::showsNoSoundLine(out, w, h), line);
            const Picture &p = line ? c.with : c.without;
            EXPECT_EQ(wrongPixels(out, w, p.scale, p.x, p.y), 0u);
        }
    }
    testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    if (driver.empty()) unsetenv("SDL_AUDIODRIVER");
}

// A window without sound asked for is no live player: the machine may hand it
// every sound, as to any other front end.
TEST(SdlSound, IsLiveOnlyWithSoundAskedFor) {
    test::useTestDesktop();
    SdlFrontEnd silent(SdlOptions{1, {}, false, "Vigilo test", {}, {}});
    EXPECT_FALSE(silent.live());
    silent.audioGap(44100);
    EXPECT_EQ(silent.queuedAudioBytes(), 0u);
}

} // namespace
} // namespace hh
