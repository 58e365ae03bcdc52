// Audio: channel reservation, blocking output on virtual time, the mixer.
#include "handheld_test.hpp"
#include "devices/audio.hpp"

#include "pspaudio.h"
#include "psperror.h"
#include "pspthreadman.h"

#include <gtest/gtest.h>

using namespace hh::test;

TEST(Audio, ReservationChecksAndTakesTheHighestFreeChannel) {
    Stick stick(false);
    hh::MachineConfig c;
    c.ms0 = stick.ms0;
    hh::Machine machine(c);
    EXPECT_EQ(sceAudioChReserve(8, 1024, PSP_AUDIO_FORMAT_STEREO), (int)SCE_AUDIO_ERROR_INVALID_CHANNEL);
    EXPECT_EQ(sceAudioChReserve(-2, 1024, PSP_AUDIO_FORMAT_STEREO), 7); // any negative channel: the next free
    EXPECT_EQ(sceAudioChRelease(7), 0);
    for (int bad : {0, 63, 100, 65536})
        EXPECT_EQ(sceAudioChReserve(0, bad, PSP_AUDIO_FORMAT_STEREO), (int)SCE_AUDIO_ERROR_INVALID_SIZE) << bad;
    EXPECT_EQ(sceAudioChReserve(0, 1024, 1), (int)SCE_AUDIO_ERROR_INVALID_FORMAT);
    EXPECT_EQ(sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 64, PSP_AUDIO_FORMAT_MONO), 7);
    EXPECT_EQ(sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 65472, PSP_AUDIO_FORMAT_STEREO), 6);
    EXPECT_EQ(sceAudioChReserve(7, 1024, PSP_AUDIO_FORMAT_STEREO), (int)SCE_AUDIO_ERROR_INVALID_CHANNEL);
    for (int ch = 0; ch < 6; ch++) EXPECT_EQ(sceAudioChReserve(ch, 1024, PSP_AUDIO_FORMAT_STEREO), ch);
    EXPECT_EQ(sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_STEREO),
              (int)SCE_AUDIO_ERROR_NO_CHANNELS_AVAILABLE);
    EXPECT_EQ(sceAudioChRelease(7), 0);
    std::int16_t buf[64] = {};
    EXPECT_EQ(sceAudioOutputBlocking(7, 0x8000, buf), (int)SCE_AUDIO_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 64, PSP_AUDIO_FORMAT_MONO), 7);
}

TEST(Audio, BlockingOutputPlaysBackToBackOnVirtualTime) {
    Stick stick(false);
    Session run(stick, Session::bare(1));
    std::vector<SceInt64> returned;
    std::vector<int> results;
    run.spawn("beeper", 0x20, [&] {
        int ch = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1152, PSP_AUDIO_FORMAT_MONO);
        static std::int16_t block[1152];
        for (int i = 0; i < 1152; i++) block[i] = (i / 50) % 2 ? 10000 : -10000;
        for (int k = 0; k < 5; k++) {
            results.push_back(sceAudioOutputBlocking(ch, 0x8000, block));
            returned.push_back(sceKernelGetSystemTimeWide());
        }
        sceKernelDelayThread(100000); // let the last block play out
        sceAudioChRelease(ch);
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(results, std::vector<int>(5, 1152));
    // The first buffer starts at once; each later call returns when the one
    // before it has drained: k blocks of 1152/44100 s.
    ASSERT_EQ(returned.size(), 5u);
    for (int k = 0; k < 5; k++) {
        std::uint64_t drained = (std::uint64_t(k) * 1152 * 1000000 + 44099) / 44100;
        EXPECT_EQ(returned[k], (SceInt64)drained) << "call " << k;
    }
    // The captured stream: 5 x 1152 samples of sound from t = 0, then silence.
    auto spans = run.sound.spans(5000, 0.002);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].first, 0.0, 1.0 / 44100);
    EXPECT_NEAR(spans[0].second, 5 * 1152 / 44100.0, 2.0 / 44100);
    EXPECT_EQ(run.sound.sample(0), -10000);
    EXPECT_EQ(run.sound.sample(60), 10000);
}

TEST(Audio, MixerSumsChannelsWithSaturationAndVolume) {
    Stick stick(false);
    Session run(stick, Session::bare(0.5));
    run.spawn("mixer", 0x20, [&] {
        static std::int16_t loud[2 * 1024], quiet[2 * 1024];
        for (int i = 0; i < 2 * 1024; i++) loud[i] = 30000, quiet[i] = 1000;
        int a = sceAudioChReserve(0, 1024, PSP_AUDIO_FORMAT_STEREO);
        int b = sceAudioChReserve(1, 1024, PSP_AUDIO_FORMAT_STEREO);
        int c = sceAudioChReserve(2, 1024, PSP_AUDIO_FORMAT_STEREO);
        sceAudioOutputBlocking(a, 0x8000, loud);
        sceAudioOutputBlocking(b, 0x8000, loud); // 60000: saturates
        sceKernelDelayThread(100000);
        sceAudioOutputPannedBlocking(c, 0x4000, 0, quiet); // half volume, left only
        sceAudioOutputPannedBlocking(a, 0x8000, 0x8000, quiet);
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    for (std::uint64_t f : {0ull, 500ull, 1023ull}) EXPECT_EQ(run.sound.sample(f), 32767) << f;
    EXPECT_EQ(run.sound.sample(1024), 0);
    EXPECT_EQ(run.sound.sample(4410), 500 + 1000); // both buffers start at 0.1 s
}

// A negative volume keeps the channel's last one; a reservation sets it to 0.
TEST(Audio, ANegativeVolumeKeepsTheChannelsLastVolume) {
    Stick stick(false);
    Session run(stick, Session::bare(0.5));
    run.spawn("volumes", 0x20, [&] {
        static std::int16_t block[2 * 1024];
        for (std::int16_t &v : block) v = 1000;
        int ch = sceAudioChReserve(0, 1024, PSP_AUDIO_FORMAT_STEREO);
        sceAudioOutputBlocking(ch, -1, block);     // frames 0-1023: volume 0
        sceAudioOutputBlocking(ch, 0x8000, block); // 1024-2047
        sceAudioOutputBlocking(ch, -1, block);     // 2048-3071: 0x8000 kept
        sceKernelDelayThread(100000);
        sceAudioChRelease(ch);
        ch = sceAudioChReserve(0, 1024, PSP_AUDIO_FORMAT_STEREO);
        sceAudioOutputPannedBlocking(ch, 0x4000, 0x4000, block); // after the pause: 500
        sceAudioOutputBlocking(ch, -1, block);                   // then 500 again
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.sound.sample(500), 0);
    EXPECT_EQ(run.sound.sample(1500), 1000);
    EXPECT_EQ(run.sound.sample(2500), 1000);
    auto spans = run.sound.spans(100, 0.002);
    ASSERT_EQ(spans.size(), 2u);
    const std::uint64_t last = static_cast<std::uint64_t>(spans[1].second * 44100) - 10;
    EXPECT_EQ(run.sound.sample(last), 500);
    EXPECT_NEAR(spans[1].second - spans[1].first, 2048 / 44100.0, 2.0 / 44100);
}

// Silence is handed on as a length, sound as samples, in the order of the
// stream and sample-exact: no buffer is filled while no channel plays.
TEST(Audio, SilenceIsALengthAndSoundIsSamplesInOrder) {
    using Run = hh::Audio::Run;
    hh::Audio audio;
    audio.ch[0].reserved = true;
    audio.ch[0].queue.push_back({1000, std::vector<std::int16_t>(2 * 100, 7)}); // samples [1000, 1100)
    auto at = [](std::uint64_t sample) { return hh::Audio::timeOf(sample); };
    audio.advance(at(500), true);   // nothing plays yet
    audio.advance(at(1050), true);  // the sound starts at 1000
    audio.advance(at(1200), true);  // and ends at 1100
    audio.advance(at(2000), true);  // nothing plays
    audio.advance(at(2500), false); // the device is off
    const hh::Audio::Output &out = audio.take();
    std::vector<std::pair<std::uint64_t, bool>> runs;
    for (const Run &r : out.runs) runs.push_back({r.frames, r.silent});
    EXPECT_EQ(runs, (std::vector<std::pair<std::uint64_t, bool>>{{500, true}, {700, false}, {1300, true}}));
    ASSERT_EQ(out.pcm.size(), 2u * 700);
    for (std::size_t i = 0; i < 700; i++) {
        const std::int16_t want = i >= 500 && i < 600 ? 7 : 0; // samples 500 to 1200 of the stream
        ASSERT_EQ(out.pcm[2 * i], want) << "sample " << 500 + i;
        ASSERT_EQ(out.pcm[2 * i + 1], want) << "sample " << 500 + i;
    }
    EXPECT_TRUE(audio.ch[0].queue.empty());
    EXPECT_EQ(audio.outPos, 2500u);
    EXPECT_EQ(audio.cpuPos, 2000u);
    EXPECT_TRUE(audio.take().empty());
}

TEST(Audio, NullBufferQueuesNothingAndReturnsOnceTheChannelDrained) {
    Stick stick(false);
    Session run(stick, Session::bare(0.5));
    std::vector<SceInt64> returned;
    run.spawn("player", 0x20, [&] {
        static std::int16_t block[1024];
        for (std::int16_t &v : block) v = 8000;
        int ch = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1024, PSP_AUDIO_FORMAT_MONO);
        sceAudioOutputBlocking(ch, 0x8000, block);
        sceAudioOutputBlocking(ch, 0x8000, nullptr);
        returned.push_back(sceKernelGetSystemTimeWide());
        sceAudioOutputBlocking(ch, 0x8000, nullptr); // nothing queued: at once
        returned.push_back(sceKernelGetSystemTimeWide());
        return 0;
    });
    EXPECT_EQ(run.run(), 0);
    const SceInt64 drained = (1024 * 1000000 + 44099) / 44100;
    EXPECT_EQ(returned, (std::vector<SceInt64>{drained, drained}));
    EXPECT_EQ(run.sound.sample(0), 8000);
    EXPECT_EQ(run.sound.sample(1023), 8000);
    EXPECT_EQ(run.sound.sample(1024), 0);
}

// A sleep in the middle of a block: the block stops with the device and plays
// on after the wake, whole, and the call waiting behind it returns the moment
// it drained, though the time asleep is not a whole number of samples.
TEST(Audio, ABlockCutBySleepPlaysOnWholeAfterTheWake) {
    Stick stick(false);
    Session run(stick, Session::bare(1));
    static std::int16_t block[1152];
    for (int i = 0; i < 1152; i++) block[i] = static_cast<std::int16_t>(1 + i * 7);
    SceInt64 returned = 0;
    run.spawn("beeper", 0x20, [&] {
        int ch = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 1152, PSP_AUDIO_FORMAT_MONO);
        sceAudioOutputBlocking(ch, 0x8000, block); // plays at once
        sceAudioOutputBlocking(ch, 0x8000, block); // waits for the first to drain
        returned = sceKernelGetSystemTimeWide();
        return 0;
    });
    const std::uint64_t sleepUs = 10007, wakeUs = 500013;
    run.at(sleepUs / 1e6, [](hh::Machine &m) { m.powerSwitch(); });
    run.at(wakeUs / 1e6, [](hh::Machine &m) { m.powerSwitch(); });
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    const std::uint64_t cut = sleepUs * 44100 / 1000000, resumed = wakeUs * 44100 / 1000000;
    for (std::uint64_t f = 0; f < cut + 2 * 1152 + (resumed - cut); f++) {
        std::uint64_t played = f < cut ? f : f < resumed ? 1152 * 2 : f - (resumed - cut);
        std::int16_t want = played < 2 * 1152 ? block[played % 1152] : 0;
        ASSERT_EQ(run.sound.sample(f), want) << "frame " << f;
    }
    // Cpu time stood still while asleep; the first block drained at sample
    // resumed + 1152 - cut of the device.
    std::uint64_t drained = ((resumed + 1152 - cut) * 1000000 + 44099) / 44100;
    EXPECT_EQ(returned, static_cast<SceInt64>(drained - (wakeUs - sleepUs)));
}
