/*
 * Builds sound files in memory, decodes them and checks the resulting 44.1 kHz stereo samples.
 * Fixtures come from a function of frame and channel, so a test can work out the expected samples
 * from the same function. Where the rate matches, samples are compared exactly; resampled or lossy
 * sounds are judged by pitch and peak instead. The remaining tests feed damaged input: what holds
 * no sound must fail with a reason, and a file cut within its samples must give the part that is
 * left.
 */
#include "sound_fixture.hpp"
#include "wav_decode.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <numbers>

using hh::wav::decodeToStereo44k;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a sound file with libsndfile; sample(frame, channel) in -1..1.
// PCM fixtures are written as 16-bit values (v * 32768), which every depth holds exactly.
Bytes makeSound(int format, int channels, int rate, int frames, const std::function<double(int, int)> &sample) {
    std::vector<short> data(static_cast<std::size_t>(frames) * channels);
    // Full scale positive does not fit 16 bits: a sample of 1.0 scales to 32768 and is clamped to
    // 32767, while -1.0 gives -32768 exactly.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<std::size_t>(i) * channels + c] =
                static_cast<short>(std::clamp(std::lround(sample(i, c) * 32768), -32768L, 32767L));
    std::string error;
    Bytes bytes = hh::test::writeSound(format, channels, rate, data, &error);
    // EXPECT is used because ASSERT returns without a value and so works only in void functions.
    // After a failure the test goes on with empty bytes.
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// The product is already a double when it is divided by the rate, so the integer frame loses no
// fraction.
double sine(int frame, double hz, int rate, double amplitude = 0.5) {
    return amplitude * std::sin(2 * std::numbers::pi * hz * frame / rate);
}

// Keeps the decoder's result together with both outputs, so that a failed check can print the
// reason.
struct Decoded {
    bool ok = false;
    std::vector<std::int16_t> stereo;
    std::string error;
    std::size_t frames() const { return stereo.size() / 2; }
};

Decoded decode(const Bytes &bytes) {
    Decoded d;
    d.ok = decodeToStereo44k(bytes.data(), bytes.size(), d.stereo, d.error);
    return d;
}

// Frequency of one channel over its first 0.45 s, from its rising zero crossings.
double frequency(const Decoded &d, int channel) {
    // 19845 frames are 0.45 s at 44.1 kHz. Stopping short of the half-second fixtures keeps
    // padding at their end out of the count.
    const std::size_t span = std::min<std::size_t>(d.frames(), 19845);
    int crossings = 0;
    // Only the step from negative to zero or above counts, once per cycle. A 440 Hz tone crosses
    // about 198 times in 19845 frames, and 198 * 44100 / 19845 is 440; one crossing more or less
    // moves the result by about 2.2 Hz.
    for (std::size_t i = 1; i < span; ++i)
        crossings += d.stereo[2 * (i - 1) + channel] < 0 && d.stereo[2 * i + channel] >= 0;
    return crossings * 44100.0 / static_cast<double>(span);
}

// Widening to int first lets -32768 have an absolute value, so a full-scale negative sample gives
// exactly 1.0.
double peak(const Decoded &d, int channel) {
    int p = 0;
    for (std::size_t i = 0; i < d.frames(); ++i) p = std::max(p, std::abs(static_cast<int>(d.stereo[2 * i + channel])));
    return p / 32768.0;
}

} // namespace

// The rate already matches, so nothing is resampled and both frame count and values can be
// compared for equality. Frame 0 of the left channel is -128/128, which must come out as -32768;
// the highest value, 127/128, gives 32512.
TEST(WavDecode, PcmAt44100KeepsEverySample) {
    // Samples on a grid of 1/128 are exact at every depth from 8 bits up.
    const auto value = [](int i, int c) { return ((i * 7 + c * 50) % 256 - 128) / 128.0; };
    const struct {
        const char *name;
        int format;
        int channels;
    } cases[] = {
        {"8-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"16-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"24-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
        {"32-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
        {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"4 channels: the first two", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4},
    };
    for (const auto &c : cases) {
        const Decoded d = decode(makeSound(c.format, c.channels, 44100, 3000, value));
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
        ASSERT_EQ(d.frames(), 3000u) << c.name;
        for (int i = 0; i < 3000; ++i) {
            const int left = static_cast<int>(std::lround(value(i, 0) * 32768));
            // A mono file has no channel 1, so its right side is expected to repeat channel 0.
            const int right = static_cast<int>(std::lround(value(i, c.channels > 1 ? 1 : 0) * 32768));
            ASSERT_EQ(d.stereo[2 * i], std::clamp(left, -32768, 32767)) << c.name << " frame " << i;
            ASSERT_EQ(d.stereo[2 * i + 1], std::clamp(right, -32768, 32767)) << c.name << " frame " << i;
        }
    }
}

TEST(WavDecode, OtherRatesAndAdpcmBecome44100WithTheirPitch) {
    const struct {
        const char *name;
        int format, channels, rate;
        double tolerance; // of the peak, for lossy codings
    } cases[] = {
        {"48 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 0.02},
        {"22.05 kHz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.02},
        {"8 kHz 8-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 0.03},
        {"IMA ADPCM mono 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 44100, 0.05},
        {"MS ADPCM stereo 32 kHz", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 32000, 0.05},
    };
    for (const auto &c : cases) {
        // Half a second at any rate comes out near 22050 frames: 24000 frames at 48 kHz times
        // 44100/48000 is 22050.
        const int frames = c.rate / 2; // half a second
        // Left 440 Hz at half scale, right (if any) 1 kHz at a quarter.
        const auto tone = [&](int i, int ch) {
            return ch == 0 ? sine(i, 440, c.rate, 0.5) : sine(i, 1000, c.rate, 0.25);
        };
        const Decoded d = decode(makeSound(c.format, c.channels, c.rate, frames, tone));
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
        // ADPCM comes in whole blocks: its end may carry some silence.
        EXPECT_GE(d.frames(), 22050u - 600) << c.name;
        EXPECT_LE(d.frames(), 22050u + 4096) << c.name;
        // The tolerance of 8 Hz leaves room for a few miscounted crossings, yet a wrong conversion
        // ratio would miss it: 48 kHz frames passed through unchanged would measure about 404 Hz.
        EXPECT_NEAR(frequency(d, 0), 440.0, 8.0) << c.name;
        EXPECT_NEAR(peak(d, 0), 0.5, c.tolerance) << c.name;
        // The right side of a mono file must carry the left tone, so it is held to 440 Hz and half
        // scale.
        EXPECT_NEAR(frequency(d, 1), c.channels > 1 ? 1000.0 : 440.0, 8.0) << c.name;
        EXPECT_NEAR(peak(d, 1), c.channels > 1 ? 0.25 : 0.5, c.tolerance) << c.name;
    }
}

TEST(WavDecode, RefusesWhatHoldsNoSound) {
    const Bytes good =
        makeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 1000, [](int i, int) { return sine(i, 300, 44100); });
    // Stops the test before the cuts below if the fixture is too short for them to lie inside it.
    ASSERT_GT(good.size(), 2000u);
    Bytes garbage(4000);
    // A fixed pattern keeps the test repeatable; it starts with 11, 48, 85, which is no RIFF
    // signature.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", garbage},
        {"RIFF header only", Bytes(good.begin(), good.begin() + 12)},
        {"cut in the format chunk", Bytes(good.begin(), good.begin() + 30)},
        {"no sample data", makeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0, [](int, int) { return 0.0; })},
        {"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
    };
    for (const auto &c : cases) {
        const Decoded d = decode(c.bytes);
        EXPECT_FALSE(d.ok) << c.name;
        // A refusal must also leave the output empty, so a caller cannot take leftovers for sound.
        EXPECT_TRUE(d.stereo.empty()) << c.name;
        EXPECT_FALSE(d.error.empty()) << c.name;
    }
}

TEST(WavDecode, ACutShortFileGivesTheSoundThatIsThere) {
    const Bytes good =
        makeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 1000, [](int i, int) { return sine(i, 300, 44100); });
    const std::size_t header = good.size() - 2000; // 1000 mono 16-bit frames follow the header
    // Keeps the header and 800 bytes, which are 400 mono frames of 2 bytes, while the header still
    // announces 1000.
    const Decoded d = decode(Bytes(good.begin(), good.begin() + static_cast<long>(header + 2 * 400)));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.frames(), 400u);
}
