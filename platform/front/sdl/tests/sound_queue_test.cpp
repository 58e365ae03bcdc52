// The queue between the machine and the sound device, driven directly: the
// lead before the device plays, silence when it runs dry, the bound, and a
// device slower or faster than the sound, simulated pull by pull. Every frame
// fed carries its number (low half left, high half right; 0 is silence), so
// what the device played shows exactly which frames it got and in what order.
#include "../sound_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace hh {
namespace {

constexpr std::size_t kLead = SoundQueue::framesOf(SoundQueue::kLeadMs);
constexpr std::size_t kCapacity = SoundQueue::framesOf(SoundQueue::kCapacityMs);
constexpr std::size_t kSilenceTop = SoundQueue::framesOf(SoundQueue::kSilenceTopMs);
constexpr std::size_t kDisplayFrame = 735; // the sound of one display frame
constexpr std::size_t kDeviceBuffer = 1024;

std::uint32_t number(const std::int16_t *frame) {
    return static_cast<std::uint16_t>(frame[0]) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(frame[1]))
                                                      << 16;
}

// The machine's side and the device's, with what the device played.
struct Line {
    SoundQueue queue;
    std::uint32_t next = 1;
    std::vector<std::uint32_t> heard;

    void feed(std::size_t frames) {
        std::vector<std::int16_t> lr(2 * frames);
        for (std::size_t i = 0; i < frames; i++, next++) {
            lr[2 * i] = static_cast<std::int16_t>(next & 0xffff);
            lr[2 * i + 1] = static_cast<std::int16_t>(next >> 16);
        }
        queue.push(lr.data(), frames);
    }
    void listen(std::size_t frames) {
        std::vector<std::int16_t> out(2 * frames, 0x7777);
        queue.pull(out.data(), frames);
        for (std::size_t i = 0; i < frames; i++) heard.push_back(number(&out[2 * i]));
    }
};

// How the sound played runs from frame to frame, silence aside: each frame
// the next one fed (steps), the same again (repeats), one left out (skips),
// or anything else (breaks: frames lost or out of order). Corrections are
// the repeats and skips, closest is the fewest frames between two of them.
struct Order {
    std::size_t silent = 0, steps = 0, repeats = 0, skips = 0, breaks = 0;
    std::size_t closest = SIZE_MAX;
    std::uint32_t first = 0, last = 0;
};

Order orderOf(const std::vector<std::uint32_t> &heard) {
    Order o;
    std::size_t lastCorrection = SIZE_MAX;
    for (std::size_t i = 0; i < heard.size(); i++) {
        std::uint32_t n = heard[i];
        if (n == 0) {
            o.silent++;
            continue;
        }
        if (o.first == 0) {
            o.first = o.last = n;
            continue;
        }
        std::uint32_t d = n - o.last;
        if (d == 1)
            o.steps++;
        else if (d == 0 || d == 2) {
            (d == 0 ? o.repeats : o.skips)++;
            if (lastCorrection != SIZE_MAX) o.closest = std::min(o.closest, i - lastCorrection);
            lastCorrection = i;
        } else
            o.breaks++;
        o.last = n;
    }
    return o;
}

std::vector<std::uint32_t> silence(std::size_t frames) { return std::vector<std::uint32_t>(frames, 0); }

TEST(SoundQueue, PlaysOnlyWithALeadAndRebuildsItAfterRunningDry) {
    Line line;
    line.listen(kDeviceBuffer);
    EXPECT_EQ(line.heard, silence(kDeviceBuffer)) << "nothing queued: silence";

    line.feed(kLead - 1);
    line.listen(kDeviceBuffer);
    EXPECT_EQ(orderOf(line.heard).first, 0u) << "a frame short of the lead: still silence";
    line.feed(1);
    line.heard.clear();
    line.listen(kDeviceBuffer);
    EXPECT_EQ(line.heard.front(), 1u) << "with the lead queued the device plays from the first frame";

    // No more comes: the device plays what is left, then silence.
    line.heard.clear();
    for (int i = 0; i < 8; i++) line.listen(kDeviceBuffer);
    Order dry = orderOf(line.heard);
    EXPECT_EQ(dry.last, kLead);
    EXPECT_EQ(dry.breaks, 0u);
    EXPECT_GT(dry.silent, 0u);
    EXPECT_EQ(line.queue.counts().underruns, 1u);

    // Half a lead comes: still silence, until the lead is back; then the
    // sound goes on from where it stopped.
    line.heard.clear();
    line.feed(kLead / 2);
    line.listen(kDeviceBuffer);
    EXPECT_EQ(line.heard, silence(kDeviceBuffer));
    line.feed(kLead - kLead / 2);
    line.listen(kDeviceBuffer);
    EXPECT_EQ(line.heard[kDeviceBuffer], kLead + 1);
    EXPECT_EQ(line.heard.back() - line.heard[kDeviceBuffer], kDeviceBuffer - 1);

    SoundFed c = line.queue.counts();
    EXPECT_EQ(c.queued, 2 * kLead);
    EXPECT_EQ(c.dropped, 0u);
    EXPECT_EQ(c.played + c.skipped + line.queue.queuedFrames(), c.queued);
    EXPECT_EQ(c.played + c.repeated + c.starved, 13 * kDeviceBuffer) << "every frame pulled is accounted for";
    EXPECT_EQ(c.underruns, 1u);
}

// Whatever comes at once, the queue takes what fits and drops the rest at
// once: sound up to its bound, silence only up to a little over the lead.
// (A queue that waited for the device would hang here: nothing pulls.)
TEST(SoundQueue, StaysBoundedAndDropsSilenceOfThePast) {
    struct Case {
        const char *what;
        std::size_t sound, gap, soundAfter;
        std::size_t queued;
    };
    const std::size_t second = SoundQueue::kRate, hour = 3600 * second;
    const Case cases[] = {
        {"two seconds of sound", 2 * second, 0, 0, kCapacity},
        {"an hour of silence", 0, hour, 0, kSilenceTop},
        {"a lead of sound, an hour of silence, more sound", kLead, hour, second, kCapacity},
        {"a full queue, then silence", kCapacity, hour, 0, kCapacity},
    };
    for (const Case &c : cases) {
        Line line;
        line.feed(c.sound);
        line.queue.pushSilence(c.gap);
        line.feed(c.soundAfter);
        SoundFed fed = line.queue.counts();
        EXPECT_EQ(line.queue.queuedFrames(), c.queued) << c.what;
        EXPECT_EQ(fed.queued, c.queued) << c.what;
        EXPECT_EQ(fed.queued + fed.dropped, c.sound + c.gap + c.soundAfter) << c.what;
    }

    // What was kept plays in order: the sound, the silence kept in one run,
    // then the sound that came after it (a lead this long is trimmed by
    // leaving out single frames, so a few may be missing).
    Line line;
    line.feed(kLead);
    line.queue.pushSilence(hour);
    line.feed(kDisplayFrame);
    for (std::size_t pulled = 0; pulled < kSilenceTop + 2 * kDisplayFrame; pulled += kDeviceBuffer)
        line.listen(kDeviceBuffer);
    Order o = orderOf(line.heard);
    EXPECT_EQ(o.first, 1u);
    EXPECT_GE(o.last, kLead + kDisplayFrame - 1);
    EXPECT_EQ(o.breaks, 0u);
    auto firstSilent = std::find(line.heard.begin(), line.heard.end(), 0u);
    ASSERT_NE(firstSilent, line.heard.end());
    EXPECT_GE(*(firstSilent - 1), kLead - 1) << "the silence follows the first sound";
    auto silentEnd = std::find_if(firstSilent, line.heard.end(), [](std::uint32_t n) { return n != 0; });
    std::size_t run = static_cast<std::size_t>(silentEnd - firstSilent);
    EXPECT_LE(run, kSilenceTop - kLead);
    EXPECT_GE(run + o.skips, kSilenceTop - kLead);
    ASSERT_NE(silentEnd, line.heard.end());
    EXPECT_LE(*silentEnd, kLead + 2) << "the sound after the silence follows it";
}

// The machine hands a display frame of sound 60 times a second; the device
// takes a buffer at its own pace, slower or faster than that. Simulated for
// half a minute: after the start the device never runs dry and nothing is
// dropped; every frame is played in order, with single frames left out or
// repeated at most one in 16; a device that keeps time gets every frame.
TEST(SoundQueue, AbsorbsADeviceSlowerOrFasterThanTheSound) {
    struct Case {
        double deviceSpeed; // the device's frames per second, as a share of 44,100
        bool corrected;
    };
    const Case cases[] = {{1.0, false}, {0.955, true}, {0.99, true}, {1.01, true}, {1.05, true}};
    for (const Case &c : cases) {
        Line line;
        const double seconds = 30;
        double feedAt = 0, pullAt = 0;
        const double feedEvery = 1.0 / 60, pullEvery = kDeviceBuffer / (SoundQueue::kRate * c.deviceSpeed);
        std::size_t highest = 0;
        while (feedAt < seconds) {
            if (feedAt <= pullAt) {
                line.feed(kDisplayFrame);
                feedAt += feedEvery;
                highest = std::max(highest, line.queue.queuedFrames());
            } else {
                line.listen(kDeviceBuffer);
                pullAt += pullEvery;
            }
        }
        SoundFed fed = line.queue.counts();
        Order o = orderOf(line.heard);
        SCOPED_TRACE(testing::Message() << "device at " << c.deviceSpeed << " x: " << o.skips << " left out, "
                                        << o.repeats << " repeated, lead up to " << highest << " frames");
        EXPECT_EQ(fed.underruns, 0u);
        EXPECT_EQ(fed.dropped, 0u);
        EXPECT_LE(o.silent, kLead + kDeviceBuffer) << "only the start is silent";
        EXPECT_EQ(o.breaks, 0u);
        // (A frame left out at the end of the last pull shows in no order.)
        EXPECT_LE(fed.skipped - o.skips, 1u);
        EXPECT_EQ(o.repeats, fed.repeated);
        if (!c.corrected) {
            EXPECT_EQ(o.skips + o.repeats, 0u);
        } else {
            EXPECT_GT(o.skips + o.repeats, 0u);
            EXPECT_GE(o.closest, SoundQueue::kMaxCorrectionEvery);
            EXPECT_EQ(o.skips == 0, c.deviceSpeed > 1) << "a slow device leaves out, a fast one repeats";
        }
    }
}

// The machine's thread and the device's at once (ThreadSanitizer's case):
// what the device plays is in order, and every frame fed is accounted for.
TEST(SoundQueue, TwoThreadsKeepTheOrderAndTheCount) {
    Line line;
    std::atomic<bool> done{false};
    std::vector<std::uint32_t> heard;
    std::thread device([&] {
        std::vector<std::int16_t> out(2 * kDeviceBuffer);
        while (!done.load()) {
            line.queue.pull(out.data(), kDeviceBuffer);
            for (std::size_t i = 0; i < kDeviceBuffer; i++) heard.push_back(number(&out[2 * i]));
            std::this_thread::yield();
        }
    });
    const std::size_t chunks = 4000;
    for (std::size_t i = 0; i < chunks; i++) {
        line.feed(kDisplayFrame);
        if (i % 3 == 0) line.queue.pushSilence(100);
        std::this_thread::yield();
    }
    done = true;
    device.join();

    SoundFed fed = line.queue.counts();
    EXPECT_EQ(fed.queued + fed.dropped, chunks * kDisplayFrame + (chunks + 2) / 3 * 100);
    EXPECT_EQ(fed.played + fed.skipped + line.queue.queuedFrames(), fed.queued);
    EXPECT_EQ(fed.played + fed.repeated + fed.starved, heard.size());
    std::uint32_t last = 0;
    std::size_t backwards = 0;
    for (std::uint32_t n : heard) {
        if (n == 0) continue;
        if (n < last) backwards++;
        last = n;
    }
    EXPECT_EQ(backwards, 0u);
    EXPECT_GT(last, 0u) << "the device played some of it";
}

} // namespace
} // namespace hh

namespace hh {
namespace {

// Sound is taken in at the volume set, and played so; silence stays silence,
// and the peak taken in is the scaled one.
TEST(SoundQueue, PlaysTheSoundAtTheVolumeSet) {
    const std::int16_t in[] = {8000, -8000, 32767, -32768, 1, 0};
    struct Case {
        int volume;
        std::vector<std::int16_t> out;
        int peak;
    } cases[] = {
        {100, {8000, -8000, 32767, -32768, 1, 0}, 32768},
        {50, {4000, -4000, 16383, -16384, 0, 0}, 16384},
        {0, {0, 0, 0, 0, 0, 0}, 0},
        {150, {8000, -8000, 32767, -32768, 1, 0}, 32768}, // at most 100 %
    };
    for (const Case &c : cases) {
        SoundQueue queue;
        queue.setVolume(c.volume);
        std::vector<std::int16_t> sound(2 * kLead);
        for (std::size_t i = 0; i < sound.size(); i++) sound[i] = in[i % std::size(in)];
        queue.push(sound.data(), kLead);
        EXPECT_EQ(queue.counts().lastPeak, c.peak) << "volume " << c.volume;
        std::vector<std::int16_t> played(2 * kLead);
        queue.pull(played.data(), kLead);
        for (std::size_t i = 0; i < played.size(); i++)
            ASSERT_EQ(played[i], c.out[i % c.out.size()]) << "volume " << c.volume << ", sample " << i;
    }
}

} // namespace
} // namespace hh
