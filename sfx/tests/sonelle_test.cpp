// Sonelle against real libmikmod output: sounds are mixed by libmikmod's WAV
// disk writer into a file, which the tests then read back and measure.
#include <sonelle.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "test_support.h"

// libmikmod's MikMod_SetNumVoices, failing when asked as it does when it runs
// out of memory: it then shuts libmikmod down and answers nonzero. Defined
// here, it takes the place of libmikmod's for Sonelle, linked into this test.
namespace {
bool g_fail_set_num_voices = false;
}
extern "C" int MikMod_SetNumVoices(int music, int sfx) {
    if (g_fail_set_num_voices) {
        MikMod_Exit();
        return 1;
    }
    static const auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "MikMod_SetNumVoices"));
    return real(music, sfx);
}

namespace {

using sonelle_test::peak;
using sonelle_test::rms;
using sonelle_test::StdoutCapture;
using sonelle_test::TempDir;

using Segment = std::vector<std::int16_t>;

// One WAV_Init..WAV_End session on the disk writer. Every MikMod_Update
// mixes one fixed-size block, so the output splits into one segment per
// update.
class Render {
public:
    explicit Render(const TempDir &dir, const std::string &name = "out.wav") : out_(dir.file(name)) {
        WAV_InitWith("wav", ("file=" + out_).c_str());
    }
    ~Render() {
        if (!ended_) WAV_End();
    }

    void update(int times = 1) {
        for (int i = 0; i < times; ++i) MikMod_Update();
        updates_ += times;
    }

    std::vector<Segment> finish() {
        WAV_End();
        ended_ = true;
        const Segment all = sonelle_test::read_wav_samples(out_);
        std::vector<Segment> segments;
        if (updates_ == 0) return segments;
        EXPECT_EQ(all.size() % static_cast<std::size_t>(updates_), 0u);
        const std::size_t size = all.size() / static_cast<std::size_t>(updates_);
        if (size == 0) return segments; // nothing was mixed
        for (std::size_t at = 0; at + size <= all.size(); at += size)
            segments.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                  all.begin() + static_cast<std::ptrdiff_t>(at + size));
        return segments;
    }

private:
    std::string out_;
    int updates_ = 0;
    bool ended_ = false;
};

std::string handler_text(int critical, int error) {
    return "_mm_critical " + std::to_string(critical) + "\n_mm_errno " + std::to_string(error) + "\n" +
           MikMod_strerror(error) + "\n";
}

bool all_voices_stopped() {
    for (int v = 0; v < 32; ++v)
        if (!Voice_Stopped(static_cast<SBYTE>(v))) return false;
    return true;
}

class SonelleTest : public ::testing::Test {
protected:
    void SetUp() override { sonelle_test::write_sine_wav(tone, {}); }

    TempDir dir;
    // 2 s of a 441 Hz sine at a quarter of full scale, mono, 44.1 kHz.
    const std::string tone = dir.file("tone.wav");
};

TEST_F(SonelleTest, NewRecordIsCentredAtFullVolume) {
    Render render(dir);
    WAV *wav = WAV_Load(tone.c_str());
    ASSERT_NE(wav, nullptr);
    EXPECT_NE(wav->sample, nullptr);
    EXPECT_EQ(wav->panning, 128);
    EXPECT_EQ(wav->volume, 255);
    WAV_Unload(wav);
}

TEST_F(SonelleTest, VolumeAndPanAreClampedToByteRange) {
    struct Case {
        int given, stored;
    };
    const Case cases[] = {{-5, 0}, {300, 255}, {255, 255}, {0, 0}, {97, 97}, {-2147483647 - 1, 0}};
    Render render(dir);
    WAV *wav = WAV_Load(tone.c_str());
    ASSERT_NE(wav, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        WAV_SetVolume(wav, c.given);
        WAV_SetPan(wav, 128);
        EXPECT_EQ(wav->volume, c.stored);
        EXPECT_EQ(wav->panning, 128);
        WAV_SetPan(wav, c.given);
        EXPECT_EQ(wav->panning, c.stored);
        EXPECT_EQ(wav->volume, c.stored);
    }
    WAV_Unload(wav);
}

// Each volume renders in its own session, which also shows that WAV_Init
// works again after WAV_End in the same process.
TEST_F(SonelleTest, OutputFollowsVolume) {
    const int volumes[] = {255, 128, 64, 0};
    std::vector<Segment> first;
    for (int volume : volumes) {
        Render render(dir, "out" + std::to_string(volume) + ".wav");
        WAV *wav = WAV_Load(tone.c_str());
        ASSERT_NE(wav, nullptr);
        WAV_SetVolume(wav, volume);
        WAV_Play(wav);
        EXPECT_EQ(Voice_GetVolume(static_cast<SBYTE>(wav->voice)), volume);
        render.update();
        WAV_Unload(wav);
        const auto segments = render.finish();
        ASSERT_EQ(segments.size(), 1u);
        first.push_back(segments[0]);
    }

    // Full volume: the tone itself, clearly audible.
    const Segment &full = first[0];
    EXPECT_GT(peak(full), 2000);
    const double expected_crossings = 2.0 * 441.0 * static_cast<double>(full.size()) / 44100.0;
    EXPECT_NEAR(sonelle_test::zero_crossings(full), expected_crossings, expected_crossings * 0.02);

    EXPECT_NEAR(rms(first[1]) / rms(full), 128.0 / 255.0, 0.02);
    EXPECT_NEAR(rms(first[2]) / rms(full), 64.0 / 255.0, 0.02);
    EXPECT_EQ(peak(first[3]), 0) << "volume 0 must be silent";
}

TEST_F(SonelleTest, StopSilencesTheVoice) {
    Render render(dir);
    WAV *wav = WAV_Load(tone.c_str());
    WAV_Play(wav);
    render.update();
    WAV_Stop(wav);
    EXPECT_TRUE(Voice_Stopped(static_cast<SBYTE>(wav->voice)));
    render.update();

    // Stopped before it was ever mixed.
    WAV_Play(wav);
    WAV_Stop(wav);
    render.update();
    EXPECT_TRUE(Voice_Stopped(static_cast<SBYTE>(wav->voice)));
    WAV_Unload(wav);

    const auto segments = render.finish();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_GT(peak(segments[0]), 2000);
    EXPECT_EQ(peak(segments[1]), 0);
    EXPECT_EQ(peak(segments[2]), 0);
}

TEST_F(SonelleTest, StopActsOnTheVoiceOfTheLatestPlay) {
    Render render(dir);
    WAV *wav = WAV_Load(tone.c_str());
    WAV_Play(wav);
    const int first_voice = wav->voice;
    WAV_Play(wav);
    const int second_voice = wav->voice;
    ASSERT_GE(first_voice, 0);
    ASSERT_GE(second_voice, 0);
    ASSERT_NE(first_voice, second_voice);
    render.update();

    WAV_Stop(wav);
    EXPECT_TRUE(Voice_Stopped(static_cast<SBYTE>(second_voice)));
    EXPECT_FALSE(Voice_Stopped(static_cast<SBYTE>(first_voice)));
    render.update();
    WAV_Unload(wav);

    // Two playings in phase, then the first one alone.
    const auto segments = render.finish();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_GT(peak(segments[1]), 2000);
    EXPECT_NEAR(rms(segments[1]) / rms(segments[0]), 0.5, 0.02);
}

TEST_F(SonelleTest, SettingsApplyFromTheNextPlay) {
    Render render(dir);
    WAV *wav = WAV_Load(tone.c_str());
    WAV_Play(wav);
    const auto first = static_cast<SBYTE>(wav->voice);
    render.update();

    WAV_SetVolume(wav, 64);
    WAV_SetPan(wav, 40);
    EXPECT_EQ(Voice_GetVolume(first), 255);
    EXPECT_EQ(Voice_GetPanning(first), 128u);
    render.update();

    WAV_Stop(wav);
    WAV_Play(wav);
    const auto second = static_cast<SBYTE>(wav->voice);
    EXPECT_EQ(Voice_GetVolume(second), 64);
    EXPECT_EQ(Voice_GetPanning(second), 40u);
    render.update();
    WAV_Unload(wav);

    const auto segments = render.finish();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_NEAR(rms(segments[1]) / rms(segments[0]), 1.0, 0.02) << "playing voice changed";
    EXPECT_NEAR(rms(segments[2]) / rms(segments[0]), 64.0 / 255.0, 0.02);
}

// The output is mono, so panning shows only in libmikmod's voice state.
TEST_F(SonelleTest, PlayUsesTheStoredPanning) {
    Render render(dir);
    WAV *wav = WAV_Load(tone.c_str());
    for (int pan : {0, 64, 128, 255}) {
        SCOPED_TRACE(pan);
        WAV_SetPan(wav, pan);
        WAV_Play(wav);
        EXPECT_EQ(Voice_GetPanning(static_cast<SBYTE>(wav->voice)), static_cast<ULONG>(pan));
    }
    WAV_Unload(wav);
}

TEST_F(SonelleTest, NullRecordsAreIgnored) {
    Render render(dir);
    WAV *wav = WAV_Load(tone.c_str());
    WAV_Play(wav);
    const auto voice = static_cast<SBYTE>(wav->voice);

    WAV_Play(nullptr);
    WAV_Stop(nullptr);
    render.update();
    EXPECT_FALSE(Voice_Stopped(voice));
    WAV_Stop(wav);
    EXPECT_TRUE(all_voices_stopped()) << "a null play started a voice";
    WAV_Unload(wav);
    WAV_Unload(nullptr);
}

TEST_F(SonelleTest, UnloadableFilesGiveRecordsWithoutSample) {
    struct Case {
        const char *name;
        int reported_errno; // 0: libmikmod reports nothing
    };
    const Case cases[] = {
        {"missing", MMERR_OPENING_FILE},
        {"empty", 0},
        {"text", 0},
        // libmikmod 3.3.11 does not load stereo WAV files, and says nothing.
        {"stereo", 0},
        // Data shorter than the header claims.
        {"truncated", MMERR_NOT_A_STREAM},
    };
    const std::string base = dir.file("bad-");
    { std::ofstream(base + "empty"); }
    std::ofstream(base + "text") << "this is plain text, not a RIFF WAVE file\n";
    sonelle_test::write_sine_wav(base + "stereo", {.channels = 2});
    sonelle_test::write_sine_wav(base + "truncated", {.missing_bytes = 100000});

    Render render(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StdoutCapture capture;
        WAV *wav = WAV_Load((base + c.name).c_str());
        const std::string printed = capture.text();

        ASSERT_NE(wav, nullptr);
        EXPECT_EQ(wav->sample, nullptr);
        EXPECT_EQ(wav->panning, 128);
        EXPECT_EQ(wav->volume, 255);
        EXPECT_EQ(printed, c.reported_errno ? handler_text(0, c.reported_errno) : "");

        WAV_Play(wav);
        EXPECT_TRUE(all_voices_stopped());
        WAV_Stop(wav);
        WAV_Unload(wav);
    }
    render.update();
    const auto segments = render.finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(peak(segments[0]), 0);
}

TEST(SonelleErrorHandler, PrintsCriticalFlagErrnoAndMessage) {
    MikMod_errno = MMERR_SAMPLE_TOO_BIG;
    MikMod_critical = 1;
    StdoutCapture capture;
    the_mikmod_error_handler();
    EXPECT_EQ(capture.text(), "_mm_critical 1\n_mm_errno 4\n" + std::string(MikMod_strerror(4)) + "\n");
    EXPECT_EQ(MikMod_errno, MMERR_SAMPLE_TOO_BIG);
    EXPECT_EQ(MikMod_critical, 1);
}

// A driver that cannot be opened, as when autodetection finds no usable
// sound device: the error is printed, and later calls must be harmless.
TEST_F(SonelleTest, FailedInitLeavesLaterCallsHarmless) {
    {
        StdoutCapture capture;
        WAV_InitWith("wav", ("file=" + dir.file("no-such-dir/out.wav")).c_str());
        EXPECT_EQ(capture.text(), handler_text(1, MMERR_OPENING_FILE));
    }
    EXPECT_FALSE(MikMod_Active());
    WAV *wav = WAV_Load(tone.c_str());
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->sample, nullptr);
    WAV_Play(wav);
    EXPECT_EQ(wav->voice, -1);
    WAV_SetVolume(wav, 10);
    WAV_Stop(wav);
    WAV_Unload(wav);
    WAV_End();

    // A later WAV_Init on a working driver plays again.
    Render render(dir);
    wav = WAV_Load(tone.c_str());
    WAV_Play(wav);
    render.update();
    WAV_Unload(wav);
    const auto segments = render.finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_GT(peak(segments[0]), 2000);
}

} // namespace

namespace {

// A record that has no voice of its own: stopping it stops nothing, not even
// what plays on voice 0.
TEST_F(SonelleTest, StoppingARecordThatNeverPlayedLeavesOtherVoicesPlaying) {
    const struct {
        const char *what;
        const char *file;
        bool played;
    } cases[] = {
        {"loaded, never played", "tone.wav", false},
        {"unloadable, played", "missing.wav", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Render render(dir, std::string("out-") + c.file);
        WAV *playing = WAV_Load(tone.c_str());
        WAV_Play(playing);
        ASSERT_EQ(playing->voice, 0);
        render.update();
        WAV *other = nullptr;
        {
            StdoutCapture quiet; // the missing file's error
            other = WAV_Load(dir.file(c.file).c_str());
        }
        if (c.played) WAV_Play(other);
        WAV_Stop(other);
        EXPECT_FALSE(Voice_Stopped(0));
        render.update();
        WAV_Unload(other);
        WAV_Unload(playing);
        const auto segments = render.finish();
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_GT(peak(segments[1]), 2000);
    }
}

// Once libmikmod is shut down, by WAV_End or by a failed MikMod_SetNumVoices
// in WAV_Init, a load gives a record without sample and touches nothing of
// libmikmod's; a later WAV_Init plays again.
TEST_F(SonelleTest, LoadingWhileLibmikmodIsShutDownGivesARecordWithoutSample) {
    for (bool failedVoices : {false, true}) {
        SCOPED_TRACE(failedVoices ? "MikMod_SetNumVoices failed" : "after WAV_End");
        {
            g_fail_set_num_voices = failedVoices;
            StdoutCapture quiet;
            WAV_InitWith("wav", ("file=" + dir.file("shut.wav")).c_str());
            g_fail_set_num_voices = false;
            if (!failedVoices) WAV_End();
        }
        EXPECT_FALSE(MikMod_Active());
        WAV *wav = WAV_Load(tone.c_str());
        ASSERT_NE(wav, nullptr);
        EXPECT_EQ(wav->sample, nullptr);
        WAV_Play(wav);
        EXPECT_EQ(wav->voice, -1);
        WAV_Stop(wav);
        WAV_Unload(wav);
        if (failedVoices) WAV_End();

        Render render(dir);
        wav = WAV_Load(tone.c_str());
        WAV_Play(wav);
        render.update();
        WAV_Unload(wav);
        const auto segments = render.finish();
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_GT(peak(segments[0]), 2000);
    }
}

} // namespace
