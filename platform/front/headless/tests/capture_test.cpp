// Sound captures: the format from the extension, the samples as they were
// mixed, no limit on the length, a failed write reported.
#include "front/headless/capture.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Left samples run from 1 to 20000 and right ones are their negatives, so both fit 16 bits and
// none is 0. With step 7, frame 1 is 8 and -8. CountingWriter relies on this to tell sound from
// silence.
std::vector<std::int16_t> tone(std::size_t frames, int step) {
    std::vector<std::int16_t> lr(2 * frames);
    for (std::size_t i = 0; i < frames; i++) {
        lr[2 * i] = static_cast<std::int16_t>((i * step) % 20000 + 1);
        lr[2 * i + 1] = static_cast<std::int16_t>(-lr[2 * i]);
    }
    return lr;
}

struct CaptureFiles : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vigilo-capture-test-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(CaptureFiles, TheFormatComesFromTheExtensionAndTheSamplesReadBackExactly) {
    // A WAV under 4 GiB is a plain RIFF file (libsndfile reads it as RF64,
    // whose writer made it); RF64 headers come only past 4 GiB.
    struct Case {
        const char *name;
        std::string magic; // the first 4 and the 8th to 12th bytes
    } cases[] = {
        {"night.wav", "RIFFWAVE"},
        {"NIGHT.WAV", "RIFFWAVE"},
        {"night.flac", "fLaC"},
        {"night.Flac", "fLaC"},
    };
    // Different steps, so that swapped or repeated blocks would show in the comparison.
    std::vector<std::int16_t> a = tone(3000, 7), b = tone(1000, 13);
    for (const Case &c : cases) {
        fs::path file = dir / c.name;
        std::string error;
        auto writer = hh::openSoundFile(file, error);
        ASSERT_TRUE(writer) << c.name << ": " << error;
        hh::SoundFileCapture capture(std::move(writer));
        capture.audio(a.data(), 3000);
        capture.audioGap(5000);
        capture.audio(b.data(), 1000);
        // Must come before the file is read: finishing closes it and completes its header, while
        // capture itself is still alive.
        EXPECT_TRUE(capture.finish()) << c.name;
        // 3000 of tone, 5000 of gap and 1000 of tone; silence counts like sound.
        EXPECT_EQ(capture.frames(), 9000u);

        char head[12] = {};
        std::ifstream(file, std::ios::binary).read(head, 12);
        std::string magic(head, 4);
        // In a RIFF file bytes 4 to 7 hold a size, so they are left out of the comparison.
        if (c.magic.size() > 4) magic += std::string(head + 8, 4);
        EXPECT_EQ(magic, c.magic) << c.name;
        SF_INFO info{};
        SNDFILE *sf = sf_open(file.c_str(), SFM_READ, &info);
        ASSERT_TRUE(sf) << c.name << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << c.name;
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        ASSERT_EQ(info.frames, 9000) << c.name;
        std::vector<std::int16_t> got(2 * 9000);
        EXPECT_EQ(sf_readf_short(sf, got.data(), 9000), 9000);
        sf_close(sf);
        std::vector<std::int16_t> want = a;
        // The 6000 samples of a grow to 16000; the 10000 added zeros are the gap's 5000 stereo
        // frames.
        want.resize(2 * 8000, 0);
        want.insert(want.end(), b.begin(), b.end());
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST_F(CaptureFiles, AnUnknownExtensionOrAMissingFolderIsRefused) {
    std::string error;
    // Refused by its name alone, before an open is tried.
    EXPECT_FALSE(hh::openSoundFile(dir / "night.mp3", error));
    EXPECT_NE(error.find("night.mp3 ends neither in .wav nor in .flac"), std::string::npos) << error;
    // The extension is accepted here, and the open fails because the folder "none" was never made.
    EXPECT_FALSE(hh::openSoundFile(dir / "none" / "night.wav", error));
    EXPECT_NE(error.find("cannot write the sound capture"), std::string::npos) << error;
}

// Stands for a file: counts frames and notes where the sound (not the
// silence) lands; fails once it holds `limit` frames, like a full disk.
struct CountingWriter : hh::SoundWriter {
    // All bits set, so in practice no limit unless a test lowers it.
    std::uint64_t frames = 0, limit = ~0ull;
    std::vector<std::pair<std::uint64_t, std::int16_t>> sounds; // frame, first left sample
    bool finished = false;
    bool write(const std::int16_t *stereo, std::size_t n) override {
        // A block that does not fit is refused whole, so frames stays at the end of the last
        // accepted block.
        if (frames + n > limit) return false;
        // Looks only at the first left sample of a block, which is enough as each block here is
        // all tone or all silence.
        if (stereo[0] != 0) sounds.emplace_back(frames, stereo[0]);
        frames += n;
        return true;
    }
    bool finish() override { return finished = true; }
    std::string error() const override { return "the disk is full"; }
};

TEST(SoundFileCapture, ANightPastTheSizeOfAPlainWavIsCapturedWhole) {
    // 4 GiB of 16-bit stereo are 1,073,741,824 frames: 6 h 46 min at 44.1 kHz.
    const std::uint64_t night = 8ull * 3600 * 44100;
    auto writer = std::make_unique<CountingWriter>();
    // The capture takes ownership, so this plain pointer is the way to look at the writer; it is
    // valid while capture lives.
    CountingWriter *w = writer.get();
    hh::SoundFileCapture capture(std::move(writer));
    std::vector<std::int16_t> ring = tone(1152, 3);
    capture.audio(ring.data(), 1152);
    // 8 × 3600 × 44100 = 1,270,080,000 frames, past the 4 GiB mark. They arrive as 310,079 blocks,
    // the last of 512 frames.
    capture.audioGap(static_cast<std::size_t>(night));
    capture.audio(ring.data(), 1152);
    EXPECT_TRUE(capture.finish());
    EXPECT_TRUE(w->finished);
    EXPECT_EQ(w->frames, night + 2 * 1152);
    EXPECT_EQ(capture.frames(), night + 2 * 1152);
    ASSERT_EQ(w->sounds.size(), 2u);
    // The second ring starts right after the first and the night, so one frame lost or added in
    // the gap would show.
    EXPECT_EQ(w->sounds[1].first, night + 1152);
}

TEST(SoundFileCapture, AFailedWriteIsReportedOnceAndTheCaptureFails) {
    auto writer = std::make_unique<CountingWriter>();
    // Blocks of 4000 bring the count to 4000 and 8000; the third would make 12000 and is refused.
    writer->limit = 10000;
    CountingWriter *w = writer.get();
    hh::SoundFileCapture capture(std::move(writer));
    std::vector<std::int16_t> ring = tone(4000, 3);
    testing::internal::CaptureStderr();
    // The third call fails; the fourth, the fifth and the gap below return without reaching the
    // writer.
    for (int i = 0; i < 5; i++) capture.audio(ring.data(), 4000);
    capture.audioGap(100000);
    // The writer's own finish() succeeds here, so the false result comes from the earlier failed
    // write.
    bool ok = capture.finish();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(w->frames, 8000u);
    // Compares everything said on stderr, so a second message from a later write or from finish()
    // would fail the test.
    EXPECT_EQ(said, "handheld: the disk is full; later sound is not captured\n");
}

} // namespace
