/*
 * Tests the MP3 stream on fixture tones, on bytes that hold no tune and on damaged copies of a
 * good one. The helpers load a fixture, open it and drain it, then measure pitch and loudness, so
 * the decoding tests need no stored samples to compare with. Where a tune is played again after a
 * rewind, it is compared with its own first pass.
 */
#include "mp3_stream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using hh::mp3::Stream;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const char *name) {
    std::ifstream in(std::string(MP3_FIXTURES) + "/" + name, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Does not stop the test, but names the fixture that is missing or empty.
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The reason is copied out on success too, when it is empty.
std::unique_ptr<Stream> open(Bytes bytes, std::string *errorOut = nullptr) {
    std::string error;
    auto stream = Stream::open(std::move(bytes), error);
    if (errorOut) *errorOut = error;
    return stream;
}

// Everything the stream gives, in odd-sized reads, up to 10 s.
std::vector<std::int16_t> readAll(Stream &s) {
    std::vector<std::int16_t> all;
    std::int16_t block[2 * 1000];
    // Reads run from 700 to 999 frames, within the block's 1000, so they do not line up with the
    // coder's 1152. All 500 add up to 414750 frames, about 9.4 s, which bounds a stream that never
    // ends.
    for (int n = 0; n < 500; ++n) {
        const std::size_t got = s.read(block, 700 + n % 300);
        all.insert(all.end(), block, block + 2 * got);
        if (got < 700 + static_cast<std::size_t>(n % 300)) break;
    }
    return all;
}

// Counts the steps from below zero to zero or above, one for each cycle of a plain tone: 440 of
// them in 44100 frames give 440 Hz. Channel 0 is the even samples, 1 the odd ones.
double frequency(const std::vector<std::int16_t> &lr, int channel) {
    const std::size_t frames = lr.size() / 2;
    int crossings = 0;
    for (std::size_t i = 1; i < frames; ++i) crossings += lr[2 * (i - 1) + channel] < 0 && lr[2 * i + channel] >= 0;
    return crossings * 44100.0 / static_cast<double>(frames);
}

double peak(const std::vector<std::int16_t> &lr) {
    int p = 0;
    // Widened to int first, as the absolute value of -32768 does not fit 16 bits.
    for (auto v : lr) p = std::max(p, std::abs(static_cast<int>(v)));
    return p / 32768.0;
}

} // namespace

// Pitch is checked as well as length, since samples passed on at the wrong rate would shift both.
// Each channel is measured, so sound on one side only would fail.
TEST(Mp3Stream, DecodesTo44100StereoWhateverTheSource) {
    const struct {
        const char *file;
        double hz;
    } cases[] = {{"tone_44k_stereo.mp3", 440}, {"tone_48k_mono.mp3", 1000}};
    for (const auto &c : cases) {
        std::string error;
        auto s = open(fixture(c.file), &error);
        ASSERT_TRUE(s) << c.file << ": " << error;
        const auto lr = readAll(*s);
        // One second of tone, give or take the coder's frame of padding.
        EXPECT_NEAR(static_cast<double>(lr.size() / 2), 44100.0, 1200.0) << c.file;
        EXPECT_NEAR(frequency(lr, 0), c.hz, 6.0) << c.file;
        EXPECT_NEAR(frequency(lr, 1), c.hz, 6.0) << c.file;
        // Half of full scale, 16384, is expected, within about 0.44 to 0.56.
        EXPECT_NEAR(peak(lr), 0.5, 0.06) << c.file;
    }
}

// The resampled tune too: its resampler starts afresh at every repeat.
TEST(Mp3Stream, RewindPlaysTheSameTuneAgain) {
    for (const char *name : {"tone_44k_stereo.mp3", "tone_48k_mono.mp3"}) {
        SCOPED_TRACE(name);
        auto s = open(fixture(name));
        ASSERT_TRUE(s);
        const auto first = readAll(*s);
        std::int16_t after[64];
        EXPECT_EQ(s->read(after, 32), 0u) << "the end stays the end";
        // The second repeat shows that a rewind also works on a stream that was itself rewound.
        for (int repeat = 0; repeat < 2; ++repeat) {
            ASSERT_TRUE(s->rewind());
            // Every sample must match, not just the length, so any decoder state left from the
            // pass before would show.
            EXPECT_EQ(readAll(*s), first) << "repeat " << repeat + 1;
        }
    }
}

TEST(Mp3Stream, RefusesFilesWithoutAudio) {
    const Bytes good = fixture("tone_44k_stereo.mp3");
    Bytes garbage(20000);
    std::uint32_t x = 12345;
    // A fixed seed and wrapping 32-bit arithmetic give the same garbage on every run; the top byte
    // of each step is used.
    for (auto &b : garbage) b = static_cast<std::uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", garbage},
        {"zeros", Bytes(5000, 0)},
        {"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0}},
        {"an ID3 tag only", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the first 40 bytes", Bytes(good.begin(), good.begin() + 40)},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(open(c.bytes, &error)) << c.name;
        // A refusal has to come with a reason, not only a null stream.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(Mp3Stream, DamagedTunesEndEarlyWithoutHarm) {
    const Bytes good = fixture("tone_44k_stereo.mp3");
    Bytes damaged = good;
    // Overwrites 1500 bytes from a third of the way in, leaving the start intact so that the tune
    // still opens.
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 1500; ++i)
        damaged[i] = static_cast<std::uint8_t>(i * 97);
    const struct {
        const char *name;
        Bytes bytes;
        // The bounds are loose because the decoder may stop at the damage or find its way past it:
        // the damaged tune may last from 0.2 s to just over its full second.
        double minSeconds, maxSeconds;
    } cases[] = {
        {"cut in half", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), 0.35, 0.65},
        {"cut inside a frame", Bytes(good.begin(), good.begin() + 3001), 0.1, 0.3},
        {"damaged in the middle", damaged, 0.2, 1.05},
    };
    for (const auto &c : cases) {
        std::string error;
        auto s = open(c.bytes, &error);
        ASSERT_TRUE(s) << c.name << ": " << error;
        const auto lr = readAll(*s);
        const double seconds = static_cast<double>(lr.size() / 2) / 44100.0;
        EXPECT_GE(seconds, c.minSeconds) << c.name;
        EXPECT_LE(seconds, c.maxSeconds) << c.name;
        ASSERT_TRUE(s->rewind()) << c.name;
        // Damage must end the tune at the same frame each time; here only the lengths are
        // compared.
        EXPECT_EQ(readAll(*s).size(), lr.size()) << c.name << ": the same again after a rewind";
    }
}
