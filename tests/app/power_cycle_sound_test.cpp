// The sound after a power cycle is the alarm's own, sample for sample: the MP3
// tune that Vigilo rings after a wake from sleep, and the plugin's beep cycle
// after the alarm switched the handheld on from standby. A slipped sample (one
// dropped, or a zero inserted) shows as a block that differs from its source.
#include "handheld_test.hpp"

#include "libs/mp3/mp3_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace hh::test;

namespace {

constexpr std::uint64_t kRate = 44100;
constexpr std::uint64_t kBlock = 1152;
constexpr std::uint64_t kBlocksPerCycle = 34;
const char *const kTune = "ms0:/PSP/GAME/Vigilo/Alarm.mp3";
const char *const kBeep = "ms0:/seplugins/alarm.wav";

enum class Power { Sleep, Standby };

struct Case {
    const char *name;
    Power power;
    double press; // START (sleep) or SELECT (standby), after arming at 8 s
    double until;
};

// The MP3 tune as the player decodes it, interleaved stereo.
std::vector<std::int16_t> tune(const Stick &stick) {
    std::string bytes = stick.read(kTune);
    std::string error;
    auto stream = hh::mp3::Stream::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), error);
    EXPECT_TRUE(stream) << error;
    std::vector<std::int16_t> out;
    std::int16_t buf[2 * 4096];
    while (stream)
        if (std::size_t n = stream->read(buf, 4096))
            out.insert(out.end(), buf, buf + 2 * n);
        else
            break;
    return out;
}

// One beep cycle as the plugin plays it: the sound file's first 1776 bytes as
// mono samples, silence to the end of the block, 34 blocks back to back.
std::vector<std::int16_t> beepCycle(const Stick &stick) {
    std::string bytes = stick.read(kBeep).substr(0, 1776);
    std::vector<std::int16_t> block(2 * kBlock, 0);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        block[i] = block[i + 1] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                            static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    std::vector<std::int16_t> cycle;
    for (std::uint64_t k = 0; k < kBlocksPerCycle; k++) cycle.insert(cycle.end(), block.begin(), block.end());
    return cycle;
}

std::uint64_t firstSound(const std::vector<std::int16_t> &lr, std::uint64_t from) {
    while (2 * from < lr.size() && lr[2 * from] == 0 && lr[2 * from + 1] == 0) from++;
    return from;
}

// The captured frames from 30 s on.
constexpr double kFrom = 30;

// Compares captured frames [at, at + frames) with the source from frame
// `offset` on, repeating it, block by block; the first differing sample fails.
void expectSource(const std::vector<std::int16_t> &lr, std::uint64_t at, std::uint64_t frames,
                  const std::vector<std::int16_t> &source, std::uint64_t offset, const std::string &what) {
    const std::uint64_t len = source.size() / 2;
    for (std::uint64_t i = 0; i < frames; i++) {
        std::uint64_t s = (offset + i) % len;
        if (lr[2 * (at + i)] != source[2 * s] || lr[2 * (at + i) + 1] != source[2 * s + 1])
            FAIL() << what << ": block " << i / kBlock << ", sample " << i % kBlock << " (at "
                   << kFrom + static_cast<double>(at + i) / kRate << " s) is (" << lr[2 * (at + i)] << ", "
                   << lr[2 * (at + i) + 1] << "), the source's (" << source[2 * s] << ", " << source[2 * s + 1] << ")";
    }
}

class SoundAfterPowerCycle : public ::testing::TestWithParam<Case> {};

// Armed at 8 s for one minute on; the alarm goes off at about 65 s, and the
// sound from then to the end of the run is compared with its source.
TEST_P(SoundAfterPowerCycle, EqualsTheSourceSampleForSample) {
    const Case &c = GetParam();
    Stick stick;
    Session::Options o;
    o.until = c.until;
    o.menu = true;
    Session run(stick, o);
    const char *key = c.power == Power::Sleep ? "START" : "SELECT";
    run.script("7 press RTRIGGER\n8 press CIRCLE\n" + std::to_string(c.press) + " press " + key + "\n");
    ASSERT_EQ(run.run(), 0) << run.stderrText;

    // The alarm goes off on a half second; the stretch the handheld was off
    // holds a whole number of samples only if the request did too (10 ms).
    auto requests = run.calls(c.power == Power::Sleep ? "scePowerRequestSuspend" : "scePowerRequestStandby");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].t % 10000, 0u) << "the case no longer leaves a part of a sample in the off stretch";

    const std::uint64_t from = us(kFrom) * kRate / 1000000, frames = run.sound.frames() - from;
    const std::vector<std::int16_t> lr = run.sound.stereo(from, frames);
    std::uint64_t start = firstSound(lr, 0);
    ASSERT_LT(start + kRate, frames) << "no alarm sound after the power cycle";

    if (c.power == Power::Sleep) {
        // The tune from its start, repeating, to the end of the run.
        const std::vector<std::int16_t> source = tune(stick);
        ASSERT_FALSE(source.empty());
        const std::uint64_t lead = firstSound(source, 0); // the tune's own silent start
        ASSERT_GE(start, lead);
        expectSource(lr, start - lead, frames - (start - lead), source, 0, "the tune");
        return;
    }
    // Beep cycles, each 34 blocks back to back after a silent pass.
    const std::vector<std::int16_t> cycle = beepCycle(stick);
    const std::uint64_t len = cycle.size() / 2;
    int cycles = 0;
    for (; start + len <= frames; start = firstSound(lr, start + len), cycles++)
        expectSource(lr, start, len, cycle, 0, "beep cycle " + std::to_string(cycles + 1));
    EXPECT_GE(cycles, 3);
}

INSTANTIATE_TEST_SUITE_P(Table, SoundAfterPowerCycle,
                         ::testing::Values(Case{"MP3TuneAfterSleep", Power::Sleep, 10.5, 85},
                                           Case{"BeepAfterStandby", Power::Standby, 10.5, 78},
                                           Case{"BeepAfterAnotherStandby", Power::Standby, 10.25, 78}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
