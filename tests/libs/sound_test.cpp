// The WAV and MP3 players and the audio helper on the handheld, heard in the
// captured sound.
#include "handheld_test.hpp"
#include "sound_fixture.hpp"

#include <mp3player.h>
#include <pgeWav.h>
#include <pspaudio.h>
#include <pspaudiolib.h>
#include <pspthreadman.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

using namespace hh::test;

namespace {

// A WAV of a 1 kHz tone at half scale.
std::string toneWav(int format, int channels, int rate, double seconds) {
    const int frames = static_cast<int>(seconds * rate);
    std::vector<short> data(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<std::size_t>(i) * channels + c] =
                static_cast<short>(16384 * std::sin(2 * std::numbers::pi * 1000 * i / rate));
    std::string error;
    const auto bytes = writeSound(format, channels, rate, data, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return std::string(bytes.begin(), bytes.end());
}

std::string fixture(const char *name) {
    std::ifstream in(std::string(MP3_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
}

// Sleeps the calling guest thread until the given virtual time.
void until(double seconds) {
    const SceInt64 now = sceKernelGetSystemTimeWide();
    const auto target = static_cast<SceInt64>(us(seconds));
    if (target > now) sceKernelDelayThread(static_cast<SceUInt>(target - now));
}

using Spans = std::vector<std::pair<double, double>>;

void expectSpans(const Spans &got, const Spans &want, double tolerance) {
    ASSERT_EQ(got.size(), want.size()) << [&] {
        std::ostringstream s;
        for (auto [a, b] : got) s << "[" << a << ", " << b << "] ";
        return s.str();
    }();
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, tolerance) << "start of sound " << i;
        EXPECT_NEAR(got[i].second, want[i].second, tolerance) << "end of sound " << i;
    }
}

} // namespace

TEST(WavPlayerOnHandheld, PlaysRestartsAndLoopsBesideTheMp3Channel) {
    Stick stick(false);
    stick.write("ms0:/beep.wav", toneWav(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 0.25));
    stick.write("ms0:/adpcm.wav", toneWav(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, 0.25));
    bool loaded = false;
    int channelOne = 0;
    Session s(stick, Session::bare(6, true));
    s.spawn("guest", 0x20, [&] {
        pspAudioInit();
        pgeWavInit();
        pgeWav *beep = pgeWavLoad("beep.wav");
        pgeWav *adpcm = pgeWavLoad("adpcm.wav");
        loaded = beep && adpcm;
        MP3_Init(1); // the WAV player holds no channel yet: channel 1 is free
        channelOne = sceAudioChReserve(1, 64, PSP_AUDIO_FORMAT_STEREO); // refused: the MP3 player has it
        if (!loaded) return 0;
        until(0.5);
        pgeWavLoop(beep, 0);
        pgeWavPlay(beep); // 0.5 .. 0.75
        until(1.5);
        pgeWavPlay(beep);
        until(1.6);
        pgeWavPlay(beep); // starts over: 1.5 .. 1.85
        until(2.5);
        pgeWavLoop(beep, 1);
        pgeWavPlay(beep); // loops: 2.5 .. 3.5
        until(3.5);
        pgeWavStop(beep);
        until(4.5);
        pgeWavPlay(adpcm); // 4.5 .. 4.75
        until(5.5);
        pgeWavShutdown();
        MP3_End();
        return 0;
    });
    EXPECT_EQ(s.run(), 0);
    ASSERT_TRUE(loaded) << s.stderrText;
    EXPECT_LT(channelOne, 0);
    // The player thread took any free channel when it first had a sound.
    const auto reserved = s.calls("sceAudioChReserve");
    ASSERT_EQ(reserved.size(), 2u);
    EXPECT_EQ(reserved[1].thread, "pgeWav player");
    EXPECT_EQ(reserved[1].args, "-1, 1024, 0");
    EXPECT_EQ(reserved[1].ret, "7");
    EXPECT_EQ(reserved[1].t, us(0.5));
    // The player's blocks are 1024 samples: a sound starts within one, and
    // a restart or a stop is heard after the two already queued.
    expectSpans(s.sound.spans(2000, 0.02), {{0.5, 0.75}, {1.5, 1.85}, {2.5, 3.5}, {4.5, 4.75}}, 0.05);
    EXPECT_NEAR(s.sound.rms(0.55, 0.7), 16384 / std::sqrt(2.0), 600);
    EXPECT_NEAR(s.sound.rms(4.55, 4.7), 16384 / std::sqrt(2.0), 1200);
}

TEST(WavPlayerOnHandheld, UnreadableFilesGiveNull) {
    Stick stick(false);
    stick.write("ms0:/empty.wav", "");
    stick.write("ms0:/noise.wav", std::string(3000, '\x7f'));
    std::vector<bool> loaded;
    Session s(stick, Session::bare(1, true));
    s.spawn("guest", 0x20, [&] {
        pgeWavInit();
        for (const char *f : {"missing.wav", "empty.wav", "noise.wav"}) loaded.push_back(pgeWavLoad(f) != nullptr);
        pgeWavShutdown();
        return 0;
    });
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(loaded, std::vector<bool>(3, false));
    for (const char *said : {"missing.wav: cannot open", "empty.wav: the file is empty", "noise.wav: not a sound file"})
        EXPECT_NE(s.stderrText.find(said), std::string::npos) << said << " not in:\n" << s.stderrText;
}

// Root mean square of one channel (0 left, 1 right) over [from, to) seconds.
static double rms(const SoundCapture &sound, int channel, double from, double to) {
    const auto frames = us(to - from) * 44100 / 1000000;
    const auto lr = sound.stereo(us(from) * 44100 / 1000000, frames);
    double sum = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < lr.size(); i += 2) sum += double(lr[i]) * lr[i];
    return std::sqrt(sum / static_cast<double>(frames));
}

// Each program has its own WAV player, as on the device where each links its
// own copy: a second one's init leaves the first's sounds playing, and a
// program's end takes only its own player and sounds with it.
TEST(WavPlayerOnHandheld, EachProgramHasItsOwnPlayerAndItsEndFreesOnlyThat) {
    Stick stick(false);
    std::filesystem::create_directories(stick.ms0 / "test");
    std::filesystem::copy_file(WAV_PROGRAM_PRX, stick.ms0 / "test/wav.prx");
    stick.write("ms0:/test/right.wav", toneWav(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.25));
    stick.write("ms0:/left.wav", toneWav(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.25));
    Session::Options options;
    options.launch = "ms0:/test/wav.prx"; // quits at 1 s
    options.menu = false;
    options.until = 3;
    options.trace = false;
    Session s(stick, options);
    s.spawn("other", 0x20, [] {
        until(0.1); // the program's init comes first
        pgeWavInit();
        pgeWav *wav = pgeWavLoad("left.wav");
        pgeWavVolume(wav, 255, 0);
        pgeWavLoop(wav, 1);
        pgeWavPlay(wav);
        return 0;
    });
    EXPECT_EQ(s.run(), 0) << s.stderrText;
    EXPECT_GT(rms(s.sound, 1, 0.2, 0.9), 8000) << "the program's sound plays beside the other's";
    EXPECT_GT(rms(s.sound, 0, 0.2, 0.9), 8000) << "the other's sound plays beside the program's";
    EXPECT_LT(rms(s.sound, 1, 1.2, 2.9), 1) << "the program's end took its sound";
    EXPECT_GT(rms(s.sound, 0, 1.2, 2.9), 8000) << "the other's sound outlived the program";
}

TEST(Mp3PlayerOnHandheld, PlayRepeatsTheTuneUntilPausedAndResumes) {
    Stick stick(false);
    stick.write("ms0:/tone.mp3", fixture("tone_44k_stereo.mp3")); // 1 s of 440 Hz
    int loadedOk = -1, channelOne = 0, channelOneAfterEnd = -1;
    std::vector<int> played;
    Session s(stick, Session::bare(6, true));
    s.spawn("guest", 0x20, [&] {
        pspAudioInit();
        pgeWavInit();
        MP3_Init(1);
        channelOne = sceAudioChReserve(1, 64, PSP_AUDIO_FORMAT_STEREO);
        loadedOk = MP3_Load("tone.mp3");
        until(0.5);
        // As the ringing alarm does: play in every frame.
        while (sceKernelGetSystemTimeWide() < static_cast<SceInt64>(us(3.1))) {
            played.push_back(MP3_Play());
            sceKernelDelayThread(16683);
        }
        MP3_Pause();
        until(4.1);
        MP3_Play();
        until(4.6);
        MP3_Pause();
        until(5.5);
        pgeWavShutdown();
        MP3_End();
        channelOneAfterEnd = sceAudioChReserve(1, 64, PSP_AUDIO_FORMAT_STEREO);
        return 0;
    });
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(loadedOk, 1) << s.stderrText;
    EXPECT_LT(channelOne, 0) << "the player holds channel 1";
    EXPECT_EQ(channelOneAfterEnd, 1) << "MP3_End gives it back";
    EXPECT_EQ(played, std::vector<int>(played.size(), 1));
    // 2.6 s of sound from a 1 s tune: it started over twice without a break.
    // A pause stops it within two blocks of 1152 samples.
    expectSpans(s.sound.spans(2000, 0.05), {{0.5, 3.1}, {4.1, 4.6}}, 0.06);
    for (double t = 0.6; t < 3.0; t += 0.1) EXPECT_GT(s.sound.rms(t, t + 0.1), 8000) << "at " << t << " s";
}

TEST(Mp3PlayerOnHandheld, BadTunesFailToLoadOrEndEarlyAndNeverCrash) {
    Stick stick(false);
    const std::string tune = fixture("tone_44k_stereo.mp3");
    stick.write("ms0:/garbage.mp3", std::string(6000, '\x55'));
    stick.write("ms0:/empty.mp3", "");
    stick.write("ms0:/half.mp3", tune.substr(0, tune.size() / 2));
    std::vector<int> loads, plays;
    Session s(stick, Session::bare(4, true));
    s.spawn("guest", 0x20, [&] {
        MP3_Init(1);
        for (const char *f : {"missing.mp3", "garbage.mp3", "empty.mp3"}) {
            loads.push_back(MP3_Load(f));
            plays.push_back(MP3_Play());
        }
        until(1.0); // nothing plays
        loads.push_back(MP3_Load("half.mp3"));
        plays.push_back(MP3_Play());
        until(2.0);
        MP3_Pause();
        until(3.0);
        MP3_End();
        return 0;
    });
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(loads, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(plays, (std::vector<int>{0, 0, 0, 1}));
    // Half a tune, played again and again while play is requested.
    expectSpans(s.sound.spans(2000, 0.05), {{1.0, 2.0}}, 0.06);
    for (const char *said : {"missing.mp3: cannot open", "garbage.mp3: no MPEG audio", "empty.mp3: the file is empty"})
        EXPECT_NE(s.stderrText.find(said), std::string::npos) << said << " not in:\n" << s.stderrText;
}

namespace {
void constantSound(void *buffer, unsigned int frames, void *) {
    auto *lr = static_cast<std::int16_t *>(buffer);
    for (unsigned i = 0; i < 2 * frames; ++i) lr[i] = 8000;
}
} // namespace

TEST(AudioHelperOnHandheld, VoicesTakeAChannelOnlyWhileTheyHaveACallback) {
    Stick stick(false);
    int reservedAfterInit = -1;
    Session s(stick, Session::bare(2, true));
    s.spawn("guest", 0x20, [&] {
        pspAudioInit();
        reservedAfterInit = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 64, PSP_AUDIO_FORMAT_STEREO);
        sceAudioChRelease(reservedAfterInit);
        pspAudioSetVolume(0, 0x4000, 0x8000);
        pspAudioSetChannelCallback(0, constantSound, nullptr);
        until(0.5);
        pspAudioSetChannelCallback(0, nullptr, nullptr);
        until(1.5);
        pspAudioEnd();
        return 0;
    });
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(reservedAfterInit, 7) << "pspAudioInit holds no channel";
    expectSpans(s.sound.spans(2000, 0.02), {{0.0, 0.5}}, 0.05);
    EXPECT_EQ(s.sound.sample(10000), 4000) << "left at half volume";
    // The voice's channel went back when its callback was cleared.
    const auto released = s.calls("sceAudioChRelease");
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[1].ret, "0");
}
