// The window's sound fed at real time on the test desktop's sound device:
// played whole, as PulseAudio's null sink's monitor records it, or with SDL's
// disk driver as the queue's counts say; and back within 3 s when the sound
// server comes back. Whether it plays without a gap on a loaded host is a
// matter of timing, measured by bench/sound_gaps.sh, not here.
#include "../sdl_frontend.hpp"
#include "desktop.hpp"
#include "sdl_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../../../include/pspaudio.h"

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

// What the window shows of its sound: the no-sound line below the picture and
// its title; and whether its device is open and has played the stream.
struct Notice {
    bool line = false;
    std::string title;
    bool playing = false;
};

Notice noticeOf(SdlFrontEnd &fe) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> out = fe.renderedPixels(&w, &h);
    return Notice{test::showsNoSoundLine(out, w, h), fe.windowTitle(),
                  fe.soundDeviceOpen() && fe.soundFed().played > 0};
}

// The first frame of a recording in which the tone sounds; its length when
// it never does.
std::size_t firstTone(const std::vector<std::int16_t> &heard) {
    for (std::size_t i = 0; i < heard.size() / 2; i++)
        if (std::abs(heard[2 * i]) > 1000) return i;
    return heard.size() / 2;
}

// The sound server ends while a handheld in real time rings a tone (a thread
// of its own plays it without end), stays away for 5 s, and starts again. The
// window says it has no sound (its foot and its title) while the server is
// gone, and plays the tone again within 3 s of its return, with the notice
// gone; the handheld says one line when the device goes, one when it is back,
// and nothing while it tries in between. The server is the test's own, so the
// other tests on the desktop keep theirs.
TEST(SdlSound, ComesBackWithTheSoundServer) {
    const test::Desktop &desktop = test::useTestDesktop();
    if (desktop.sound == "dummy") GTEST_SKIP() << "no sound server here: ctest starts one (" << desktop.says << ")";
    test::OwnSoundServer server;
    if (server.sound != "pulseaudio")
        GTEST_SKIP() << "no PulseAudio server to end and start again, so nothing to come back: " << server.says;

    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sdl_realtime_sound_test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "ms0");
    std::filesystem::create_directories(dir / "flash0");
    MachineConfig config;
    config.ms0 = dir / "ms0";
    config.flash0 = dir / "flash0";
    config.launch = "";
    config.systemMenu = false;
    config.virtualTime = false;
    config.untilSeconds = 60; // should the test's own thread never quit it
    Machine m(config);
    testing::internal::CaptureStderr();
    SdlFrontEnd fe(SdlOptions{1, {}, true, "Vigilo test", {}, {}});
    ASSERT_TRUE(fe.soundDeviceOpen()) << "the sound device did not open on " << server.says;
    m.addFrontEnd(&fe);
    m.at(0, [](Machine &mm) {
        mm.startBuiltinThread("test", "tone", 0x20, 0x4000, [] {
            // 441 Hz: a period is 100 frames.
            static std::int16_t block[2 * 1024];
            for (int i = 0; i < 1024; i++)
                block[2 * i] = block[2 * i + 1] =
                    static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * M_PI * i / 100.0)));
            int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO);
            for (;;) sceAudioOutputBlocking(channel, PSP_AUDIO_VOLUME_MAX, block);
            return 0;
        });
    });

    // Read on the machine's thread, which owns the window.
    auto look = [&]() -> std::optional<Notice> {
        auto seen = std::make_shared<std::promise<Notice>>();
        std::future<Notice> notice = seen->get_future();
        m.post([seen, &fe](Machine &) { seen->set_value(noticeOf(fe)); });
        if (notice.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
        return notice.get();
    };
    using Clock = std::chrono::steady_clock;
    std::optional<Notice> before, gone, back;
    std::vector<std::int16_t> heardBefore, heardBack;
    std::optional<double> backAfter; // seconds from the server's return to the device playing again
    std::string failed;
    std::thread driver([&] {
        try {
            {
                test::SinkRecording ringing(desktop.sink);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                heardBefore = ringing.stop();
            }
            before = look();
            server.stop();
            Clock::time_point stopped = Clock::now();
            while (Clock::now() < stopped + std::chrono::seconds(5)) {
                std::optional<Notice> n = look();
                if (n && !(gone && gone->line)) gone = n; // the first that shows the line, else the last
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            server.start();
            Clock::time_point started = Clock::now();
            // The recording starts late (a fresh server's monitor delivers
            // after 1.7 s here), so when the sound is back is read from the
            // window's device: open, and pulling the stream.
            std::future<std::unique_ptr<test::SinkRecording>> recording =
                std::async(std::launch::async, [&] { return std::make_unique<test::SinkRecording>(desktop.sink); });
            while (Clock::now() < started + std::chrono::seconds(4)) {
                std::optional<Notice> n = look();
                if (n && n->playing && !backAfter)
                    backAfter = std::chrono::duration<double>(Clock::now() - started).count();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            heardBack = recording.get()->stop();
            back = look();
        } catch (const std::exception &e) { failed = e.what(); }
        m.quit();
    });
    m.run();
    driver.join();
    std::string said = testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(dir);
    ASSERT_EQ(failed, "");

    EXPECT_LT(firstTone(heardBefore), heardBefore.size() / 2) << "the tone was not heard before the server ended";
    ASSERT_TRUE(before && gone && back) << "the machine's thread did not answer";
    EXPECT_FALSE(before->line);
    EXPECT_EQ(before->title, "Vigilo test");
    EXPECT_TRUE(gone->line) << "no no-sound line in the window while the server was gone";
    EXPECT_EQ(gone->title, "Vigilo test - no sound");
    EXPECT_FALSE(back->line);
    EXPECT_EQ(back->title, "Vigilo test");
    ASSERT_TRUE(backAfter) << "the sound device did not play again within 4 s of the server's return";
    std::printf("the sound device played again %.2f s after the server's return\n", *backAfter);
    EXPECT_LE(*backAfter, 3.0);
    EXPECT_LT(firstTone(heardBack), heardBack.size() / 2)
        << "the tone was not heard after the server's return, in " << heardBack.size() / 2 << " frames";
    int lines = 0;
    for (std::size_t at = said.find("handheld:"); at != std::string::npos; at = said.find("handheld:", at + 1)) lines++;
    EXPECT_EQ(lines, 2) << said;
    EXPECT_NE(said.find("the sound device went away"), std::string::npos) << said;
    EXPECT_NE(said.find("the sound device is back"), std::string::npos) << said;
}

} // namespace
} // namespace hh
