// The wake-alarm plugin end to end on the headless handheld: started at every
// start of the system menu from the memory stick's plugin list, with the menu
// in front, and seen through the screen, the mixed sound and the call trace.
#include "handheld_test.hpp"
#include "icon_shape.hpp"

#include "host/machine.hpp"

#include <pspaudio.h>
#include <pspdisplay.h>
#include <pspmodulemgr.h>
#include <psppower.h>
#include <psprtc.h>
#include <pspsyscon.h>
#include <pspthreadman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using hh::test::Session;
using hh::test::SoundCapture;
using hh::test::Stick;
using hh::test::TraceCall;
using plugin_test::kIconGreen;
using plugin_test::onIcon;

const std::string kTimeFile = "ms0:/seplugins/VGPoweroffSupport.Qor";
const std::string kNewTimeFile = "ms0:/seplugins/VGPoweroffSupport.new";
const std::string kSoundFile = "ms0:/seplugins/alarm.wav";
const std::string kPluginList = "ms0:/seplugins/vsh.txt";
const char *const kWorker = "main_thread";

// A boot in the minute before a stored 07:30.
const char *const kBootClock = "2026-12-17 07:29:50";

constexpr std::uint64_t kRate = 44100;
constexpr std::uint64_t kBlock = 1152; // samples in one beep block
constexpr int kBlocksPerCycle = 34;
constexpr std::size_t kSoundBytes = 1776; // what the plugin loads of the sound file
constexpr int kWidth = 480, kHeight = 272;

using Screen = std::vector<std::uint32_t>;

// A power-on to the system menu at clock, run until the given second.
Session::Options boot(const char *clock, double until, bool trace = true) {
    Session::Options o;
    o.clock = clock;
    o.boot = true;
    o.until = until;
    o.trace = trace;
    return o;
}

std::uint64_t sampleAt(std::uint64_t us) { return us * kRate / 1000000; }

// Just before vertical blank n: the picture that frame scanned out, as the
// menu (which repaints right after each vblank) and the plugin's passes in
// between left it.
double frameTime(int n) { return static_cast<double>(n * 1001000000ull / 60000 - 1) / 1e6; }

std::vector<double> framesBetween(double from, double to) {
    std::vector<double> out;
    for (int n = 1; frameTime(n) < to; n++)
        if (frameTime(n) >= from) out.push_back(frameTime(n));
    return out;
}

// What the system menu shows with no plugin started, frame by frame.
const std::map<double, Screen> &menuAlone() {
    static const std::map<double, Screen> screens = [] {
        Stick stick;
        stick.remove(kPluginList);
        Session run(stick, boot(kBootClock, 12, false));
        std::vector<double> frames = framesBetween(6, 12);
        for (double t : frames) run.snapshot(t);
        run.run();
        std::map<double, Screen> out;
        for (double t : frames) out[t] = run.screen(t);
        return out;
    }();
    return screens;
}

enum class Shown { Menu, MenuAndIcon, Other };

// Whether a frame is the menu's own, or the menu with exactly the icon's
// pixels turned green.
Shown compare(const Screen &shown, const Screen &menu, std::string &why) {
    if (shown.size() != menu.size() || shown.size() != std::size_t(kWidth * kHeight)) {
        why = "no screen";
        return Shown::Other;
    }
    bool same = true, icon = true;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            std::uint32_t s = shown[y * kWidth + x], m = menu[y * kWidth + x];
            if (onIcon(x, y)) {
                same = same && s == m;
                icon = icon && s == kIconGreen;
            } else if (s != m) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "pixel (%d, %d) off the icon is %08x, the menu's %08x", x, y, s, m);
                why = buf;
                return Shown::Other;
            }
        }
    if (same) return Shown::Menu;
    if (icon) return Shown::MenuAndIcon;
    why = "the icon is drawn only in part";
    return Shown::Other;
}

std::vector<TraceCall> workerCalls(const Session &run) {
    std::vector<TraceCall> out;
    for (TraceCall &c : run.trace())
        if (c.thread == kWorker) out.push_back(std::move(c));
    return out;
}

double seconds(const TraceCall &c) { return static_cast<double>(c.t) / 1e6; }

bool workerAlive(hh::Machine &m) { return m.threadRunning(kWorker); }

SceUID pluginModule(hh::Machine &m) { return m.moduleId("VigiloPoweroffSupport"); }

// The block the plugin plays: the sound file's first bytes as 16-bit
// little-endian samples, silence after them and when there is no file.
std::vector<std::int16_t> expectedBlock(const Stick &stick) {
    std::vector<std::int16_t> block(kBlock, 0);
    if (!stick.exists(kSoundFile)) return block;
    std::string bytes = stick.read(kSoundFile).substr(0, kSoundBytes);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        block[i / 2] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                 static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    return block;
}

// The first frame in [from, to) whose sample is not silent, or to.
std::uint64_t firstSound(const SoundCapture &sound, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t f = from; f < to; f++)
        if (sound.sample(f) != 0) return f;
    return to;
}

// Checks that one cycle's blocks play back to back from frame start.
void expectCycleAt(const SoundCapture &sound, std::uint64_t start, const std::vector<std::int16_t> &block) {
    for (int k = 0; k < kBlocksPerCycle; k++)
        for (std::uint64_t i = 0; i < kBlock; i++) {
            std::uint64_t f = start + k * kBlock + i;
            ASSERT_EQ(sound.sample(f), block[i]) << "block " << k + 1 << " sample " << i << " (frame " << f << ")";
        }
}

// ------------------------------------------------------------------ ringing

struct RingCase {
    const char *name;
    bool soundFile;
    bool onlyNewTimeFile; // power lost between the writer's remove and rename
};

class Ringing : public ::testing::TestWithParam<RingCase> {};

// Booted at 07:29:50 with 07:30 stored, SQUARE held from 10 s on.
TEST_P(Ringing, IconOverTheMenuAndBeepCyclesUntilSquare) {
    const double square = 10.0, until = 11.5;
    const std::map<double, Screen> &menu = menuAlone();
    Stick stick;
    if (GetParam().onlyNewTimeFile) {
        stick.remove(kTimeFile);
        stick.write(kNewTimeFile, "0730");
    } else {
        stick.write(kTimeFile, "0730");
    }
    if (!GetParam().soundFile) stick.remove(kSoundFile);
    const std::vector<std::int16_t> block = expectedBlock(stick);

    Session run(stick, boot(kBootClock, until));
    std::vector<double> frames = framesBetween(6, until);
    for (double t : frames) run.snapshot(t);
    run.script("10 down SQUARE\n");
    bool aliveAfter = true;
    run.at(11, [&](hh::Machine &m) { aliveAfter = workerAlive(m); });
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;

    // The worker's calls: one channel, cycles of 34 blocks and a 0.5 s pause,
    // and on SQUARE the channel released and the worker deleted.
    std::vector<TraceCall> calls = workerCalls(run);
    std::vector<TraceCall> reserves, outputs, pauses, releases, queries;
    for (const TraceCall &c : calls) {
        if (c.call == "sceDisplayGetFrameBuf") queries.push_back(c);
        if (c.call == "sceAudioChReserve") reserves.push_back(c);
        if (c.call == "sceAudioOutputBlocking") outputs.push_back(c);
        if (c.call == "sceKernelDelayThread" && c.args == "500000") pauses.push_back(c);
        if (c.call == "sceAudioChRelease") releases.push_back(c);
    }
    ASSERT_EQ(reserves.size(), 1u);
    EXPECT_EQ(reserves[0].args, "-1, 1152, 16");
    // The frame buffer is asked for once, on the first pass, and kept.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_LE(queries[0].t, outputs.at(0).t);
    // Both files are closed before the first pass: every descriptor opened.
    std::vector<std::string> opened, closed;
    for (const TraceCall &c : calls) {
        if (c.call == "sceIoOpen" && std::stoll(c.ret) >= 0) opened.push_back(c.ret);
        if (c.call == "sceIoClose" && c.ret == "0" && c.t <= queries[0].t) closed.push_back(c.args);
    }
    EXPECT_EQ(opened.size(), GetParam().soundFile ? 2u : 1u);
    EXPECT_EQ(closed, opened);
    const std::string channel = reserves[0].ret;
    ASSERT_GE(std::stoi(channel), 0) << "no channel reserved";
    for (const TraceCall &c : outputs) ASSERT_EQ(c.args, channel + ", 32768, \"ptr\"") << c.line;
    ASSERT_GE(pauses.size(), 2u) << "fewer than two whole cycles before SQUARE";
    ASSERT_GT(outputs.size(), 2u * kBlocksPerCycle);
    int blocks = 0;
    for (const TraceCall &c : calls) {
        if (c.call == "sceAudioOutputBlocking") blocks++;
        if (c.call == "sceKernelDelayThread" && c.args == "500000") {
            EXPECT_EQ(blocks, kBlocksPerCycle) << "blocks before the pause at " << seconds(c) << " s";
            blocks = 0;
        }
    }
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].args, channel);
    EXPECT_EQ(releases[0].ret, "0");
    EXPECT_GE(seconds(releases[0]), square);
    EXPECT_LT(seconds(releases[0]), square + 0.6) << "SQUARE held, yet the ringing went on";
    EXPECT_LT(seconds(outputs.back()), seconds(releases[0]));
    EXPECT_EQ(calls.back().call, "sceKernelExitDeleteThread");
    EXPECT_EQ(calls.back().args, "0");
    EXPECT_EQ(calls.back().t, releases[0].t);
    EXPECT_FALSE(aliveAfter) << "the worker outlived the dismissal";

    // The sound: each cycle's 34 blocks back to back, then the silence of
    // the pause less the last block's play and plus the two 10 µs waits
    // between passes (the controller is peeked: no pass waits for a frame),
    // then the next cycle. The first block plays 7 s and the first pass's
    // 100 ms after the worker began.
    const std::uint64_t start1 = sampleAt(outputs.front().t);
    const std::uint64_t start2 = sampleAt(outputs[kBlocksPerCycle].t);
    const std::uint64_t end1 = start1 + kBlocksPerCycle * kBlock;
    EXPECT_EQ(outputs.front().t, calls.front().t + 7100000);
    EXPECT_EQ(firstSound(run.sound, 0, start1), start1) << "sound before the first block";
    expectCycleAt(run.sound, start1, block);
    EXPECT_EQ(firstSound(run.sound, end1, start2), start2) << "sound in the silent pass";
    double silence = static_cast<double>(start2 - end1) / kRate;
    EXPECT_NEAR(silence, 0.500020 - static_cast<double>(kBlock) / kRate, 1.5 / kRate);
    expectCycleAt(run.sound, start2, block);
    const std::uint64_t quiet = sampleAt(releases[0].t) + kBlock;
    EXPECT_EQ(firstSound(run.sound, quiet, run.sound.frames()), run.sound.frames()) << "sound after the dismissal";
    if (!GetParam().soundFile) { EXPECT_TRUE(run.sound.spans(1).empty()) << "sound without a sound file"; }

    // The screen: the menu, or the menu with the icon on top, never anything
    // else. The menu repaints only when its clock ticks, each whole second
    // (the boot is at a whole second), so once drawn the icon stays until the
    // next tick; it is missing only between a tick and the next pass, and
    // after SQUARE from the next tick on.
    std::vector<double> passes; // each pass draws the icon, then plays or waits
    for (const TraceCall &c : calls)
        if (c.call == "sceAudioOutputBlocking" || (c.call == "sceKernelDelayThread" && c.args == "500000"))
            passes.push_back(seconds(c));
    int withIcon = 0;
    double firstIcon = 0;
    const double tickAfterRelease = std::ceil(seconds(releases[0]));
    for (double t : frames) {
        std::string why;
        Shown s = compare(run.screen(t), menu.at(t), why);
        ASSERT_NE(s, Shown::Other) << "frame at " << t << " s: " << why;
        if (s == Shown::MenuAndIcon) {
            withIcon++;
            if (firstIcon == 0) firstIcon = t;
            EXPECT_GE(t, seconds(outputs.front())) << "icon before the first alarm pass";
            EXPECT_LE(t, tickAfterRelease + 0.02) << "icon after the menu's repaint";
        } else if (firstIcon > 0 && t < tickAfterRelease) {
            // The menu's repaint comes in the first frame after the tick.
            double repaint = std::floor(t) + 0.02;
            bool passSince = std::any_of(passes.begin(), passes.end(), [&](double p) { return p > repaint && p < t; });
            EXPECT_FALSE(passSince) << "the icon was gone in the frame at " << t << " s";
        }
    }
    EXPECT_GT(withIcon, 0) << "the icon never showed";
}

// The menu repaints only when its text changes: a drawing over it stays until
// its clock ticks, at the next whole second of a boot at a whole second.
TEST(MenuUnderADrawing, RepaintsOnlyWhenItsClockTicks) {
    Stick stick;
    stick.remove(kPluginList);
    Session run(stick, boot(kBootClock, 4, false));
    for (double t : {2.6, 2.99, 3.02}) run.snapshot(t);
    run.spawn(
        "drawer", 0x20,
        [] {
            sceKernelDelayThread(2500000);
            void *top = nullptr;
            int width = 0, format = 0;
            sceDisplayGetFrameBuf(&top, &width, &format, 0);
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) static_cast<std::uint32_t *>(top)[y * width + x] = kIconGreen;
            return 0;
        },
        false);
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;
    EXPECT_EQ(run.screen(2.6).at(0), kIconGreen) << "repainted although nothing changed";
    EXPECT_EQ(run.screen(2.99).at(7 * kWidth + 7), kIconGreen) << "repainted although nothing changed";
    EXPECT_NE(run.screen(3.02).at(0), kIconGreen) << "not repainted when the clock ticked";
}

INSTANTIATE_TEST_SUITE_P(Sound, Ringing,
                         ::testing::Values(RingCase{"WithSoundFile", true, false},
                                           RingCase{"WithoutSoundFile", false, false},
                                           RingCase{"OnlyTheNewTimeFile", true, true}),
                         [](const ::testing::TestParamInfo<RingCase> &info) { return std::string(info.param.name); });

// SQUARE already held when the first alarm pass samples the controller: the
// one block that pass plays is heard, then the channel is released and the
// worker ends; the released channel lets the block it took play out.
TEST(Dismissal, SquareHeldAtTheFirstPassPlaysOneBlock) {
    Stick stick;
    stick.write(kTimeFile, "0730");
    Session run(stick, boot(kBootClock, 8.5));
    run.script("0 down SQUARE\n");
    std::vector<TraceCall> outputs;
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;
    std::vector<TraceCall> calls = workerCalls(run);
    for (const TraceCall &c : calls)
        if (c.call == "sceAudioOutputBlocking") outputs.push_back(c);
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].call, "sceAudioChRelease");
    EXPECT_EQ(calls.back().call, "sceKernelExitDeleteThread");

    const std::uint64_t start = sampleAt(outputs[0].t), end = start + kBlock;
    const std::vector<std::int16_t> block = expectedBlock(stick);
    EXPECT_EQ(firstSound(run.sound, 0, start), start) << "sound before the block";
    for (std::uint64_t i = 0; i < kBlock; i++)
        ASSERT_EQ(run.sound.sample(start + i), block[i]) << "sample " << i << " of the one block";
    EXPECT_EQ(firstSound(run.sound, end, run.sound.frames()), run.sound.frames()) << "sound after the block";
}

// No audio channel left for the plugin: the reservation's error serves as the
// channel, every output fails at once, and so a cycle is 35 passes 10 µs
// apart and the 0.5 s pause; the icon is drawn and SQUARE still dismisses.
TEST(NoChannel, CyclesOfThirtyFivePassesTenMicrosecondsApartAndSquareStillDismisses) {
    Stick stick;
    stick.write(kTimeFile, "0730");
    Session run(stick, boot(kBootClock, 9.5));
    run.spawn(
        "hog", 0x10,
        [] {
            for (int ch = 0; ch < 8; ch++) sceAudioChReserve(ch, 1152, PSP_AUDIO_FORMAT_MONO);
            sceKernelDelayThread(20000000);
            return 0;
        },
        false);
    run.script("8.4 down SQUARE\n");
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;

    std::vector<TraceCall> calls = workerCalls(run), reserves, outputs, pauses, releases;
    for (const TraceCall &c : calls) {
        if (c.call == "sceAudioChReserve") reserves.push_back(c);
        if (c.call == "sceAudioOutputBlocking") outputs.push_back(c);
        if (c.call == "sceKernelDelayThread" && c.args == "500000") pauses.push_back(c);
        if (c.call == "sceAudioChRelease") releases.push_back(c);
    }
    ASSERT_EQ(reserves.size(), 1u);
    EXPECT_EQ(std::stoll(reserves[0].ret), (int)0x80260005) << "no channel left";
    ASSERT_FALSE(outputs.empty());
    for (const TraceCall &c : outputs) {
        ASSERT_EQ(c.args, reserves[0].ret + ", 32768, \"ptr\"") << c.line;
        ASSERT_EQ(std::stoll(c.ret), (int)0x80260003) << c.line;
    }
    EXPECT_EQ(outputs.front().t, calls.front().t + 7100000);
    ASSERT_GE(pauses.size(), 2u);
    for (std::size_t i = 1; i < pauses.size(); i++)
        EXPECT_EQ(pauses[i].t - pauses[i - 1].t, 500000u + 35 * 10) << "cycle " << i;
    EXPECT_EQ(pauses[0].t - outputs.front().t, 34u * 10);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].args, reserves[0].ret);
    EXPECT_EQ(std::stoll(releases[0].ret), (int)0x80260003);
    EXPECT_GE(seconds(releases[0]), 8.4);
    EXPECT_LT(seconds(releases[0]), 8.4 + 0.51);
    EXPECT_EQ(calls.back().call, "sceKernelExitDeleteThread");
    EXPECT_TRUE(run.sound.spans(1).empty()) << "sound without a channel";
}

// ------------------------------------------------------------------ silent

TEST(NoAlarmTimeFile, NothingDrawnOrPlayedAndTheWorkerEndsAfterSevenSeconds) {
    const std::map<double, Screen> &menu = menuAlone();
    Stick stick;
    stick.remove(kTimeFile);
    Session run(stick, boot(kBootClock, 10));
    std::vector<double> frames = framesBetween(6, 10);
    for (double t : frames) run.snapshot(t);
    bool aliveBefore = false, aliveAfter = true;
    run.at(6.9, [&](hh::Machine &m) { aliveBefore = workerAlive(m); });
    run.at(7.1, [&](hh::Machine &m) { aliveAfter = workerAlive(m); });
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;

    EXPECT_TRUE(aliveBefore) << "the worker was gone before its start delay ended";
    EXPECT_FALSE(aliveAfter) << "the worker still ran 7.1 s after boot";
    std::vector<TraceCall> calls = workerCalls(run);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().call, "sceKernelExitDeleteThread");
    EXPECT_EQ(calls.back().args, "0");
    EXPECT_GE(seconds(calls.back()), 7.0);
    EXPECT_LT(seconds(calls.back()), 7.1);
    for (const TraceCall &c : calls) {
        if (c.call == "sceIoOpen") {
            // The stored time file, then the new one a cut-off write leaves.
            std::string path = c.args.substr(0, c.args.find(',')), stored = "\"" + kTimeFile + "\"";
            EXPECT_TRUE(path == stored || path == "\"" + kNewTimeFile + "\"") << "opened " << c.args;
            EXPECT_LT(std::stoll(c.ret), 0) << c.line;
        }
        EXPECT_NE(c.call, "sceAudioChReserve");
        EXPECT_NE(c.call, "sceDisplayGetFrameBuf");
    }
    EXPECT_TRUE(run.sound.spans(1).empty()) << "sound played";
    for (double t : frames) {
        std::string why;
        EXPECT_EQ(compare(run.screen(t), menu.at(t), why), Shown::Menu) << "frame at " << t << " s: " << why;
    }
}

// ------------------------------------------------------------------ module_stop

struct StopCase {
    const char *name;
    bool timeFile;
    double at;          // seconds after boot
    bool workerRunning; // at that moment
};

class ModuleStop : public ::testing::TestWithParam<StopCase> {};

// sceKernelStopModule from a kernel-mode thread calls the plugin's module_stop.
TEST_P(ModuleStop, ReturnsOneAndLeavesTheWorkerAsItWas) {
    const StopCase &c = GetParam();
    Stick stick;
    if (c.timeFile)
        stick.write(kTimeFile, "0730");
    else
        stick.remove(kTimeFile);
    // Long enough to see a worker stopped in its start delay ring after all.
    Session run(stick, boot(kBootClock, std::max(c.at, 7.5) + 1.5));
    SceUID module = -1, result = 0;
    int status = 0;
    bool aliveBefore = false, aliveAfter = false, aliveLater = false;
    std::uint64_t before = 0, after = 0;
    hh::Machine &m = run.machine();
    run.spawn(
        "stopper", 0x10,
        [&] {
            sceKernelDelayThread(static_cast<SceUInt>(hh::test::us(c.at)));
            module = pluginModule(m);
            aliveBefore = workerAlive(m);
            before = m.nowUs();
            result = sceKernelStopModule(module, 0, nullptr, &status, nullptr);
            after = m.nowUs();
            aliveAfter = workerAlive(m);
            return 0;
        },
        false);
    run.at(c.at + 1, [&](hh::Machine &mm) { aliveLater = workerAlive(mm); });
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;

    ASSERT_GE(module, 0) << "the plugin was not loaded";
    EXPECT_EQ(result, module);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(after, before) << "module_stop waited";
    EXPECT_EQ(aliveBefore, c.workerRunning);
    EXPECT_EQ(aliveAfter, c.workerRunning);
    // A running worker goes on: out of its start delay into ringing, or ringing.
    EXPECT_EQ(aliveLater, c.workerRunning);
    if (c.workerRunning) {
        bool playedAfter = false;
        for (const TraceCall &call : workerCalls(run))
            playedAfter = playedAfter || (call.call == "sceAudioOutputBlocking" && seconds(call) > c.at);
        EXPECT_TRUE(playedAfter) << "no beep after module_stop";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleStop,
                         ::testing::Values(StopCase{"DuringTheStartDelay", true, 3.0, true},
                                           StopCase{"WhileRinging", true, 7.5, true},
                                           StopCase{"AfterTheWorkerEnded", false, 8.0, false}),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ standby

struct StandbyCase {
    const char *boot;         // clock at the first power-on
    const char *stored;       // the alarm time file
    int hour, minute, second; // the armed time of day
};

class WakeByAlarm : public ::testing::TestWithParam<StandbyCase> {};

int secondsOfDay(int h, int m, int s) { return (h * 3600 + m * 60 + s) % 86400; }

// Arms the system controller as Vigilo does (C + 2 x seconds to go - 4, so the
// handheld comes on 2 s early), stands by, and lets the alarm boot the handheld.
TEST_P(WakeByAlarm, BootedByTheAlarmThePluginRings) {
    const StandbyCase &c = GetParam();
    int bh = 0, bm = 0, bs = 0;
    ASSERT_EQ(std::sscanf(c.boot, "%*d-%*d-%*d %d:%d:%d", &bh, &bm, &bs), 3);
    const double armAt = 1.0;
    const int armed = secondsOfDay(c.hour, c.minute, c.second);
    const int toGo = ((armed - secondsOfDay(bh, bm, bs) - static_cast<int>(armAt)) % 86400 + 86400) % 86400;
    const double wake = armAt + toGo - 2; // seconds after the first power-on
    const double until = wake + 8.5;

    Stick stick;
    stick.write(kTimeFile, c.stored);
    Session run(stick, boot(c.boot, until));
    u32 armedValue = 0;
    run.spawn(
        "arming", 0x10,
        [&] {
            sceKernelDelayThread(static_cast<SceUInt>(hh::test::us(armAt)));
            pspTime now{};
            sceRtcGetCurrentClockLocalTime(&now);
            int s = ((armed - secondsOfDay(now.hour, now.minutes, now.seconds)) % 86400 + 86400) % 86400;
            u32 counter = 0;
            sceSysconReadClock(&counter);
            armedValue = counter + 2 * static_cast<u32>(s) - 4;
            sceSysconWriteAlarm(armedValue);
            scePowerRequestStandby();
            sceKernelDelayThread(1000000);
            return 0;
        },
        false);
    // Moments 10 ms apart around the first alarm pass.
    std::vector<double> frames;
    for (int k = 0; k < 50; k++) frames.push_back(wake + 7 + 0.01 * k);
    for (double t : frames) run.snapshot(t);
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;
    ASSERT_NE(armedValue, 0u) << "the arming thread did not run";

    // The second start of the plugin is the boot by the alarm, 2 s before the
    // armed time.
    std::vector<TraceCall> starts;
    for (const TraceCall &t : run.calls("sceKernelCreateThread"))
        if (t.module == "VigiloPoweroffSupport") starts.push_back(t);
    ASSERT_EQ(starts.size(), 2u) << "the plugin did not start again after standby";
    EXPECT_NEAR(seconds(starts[1]), wake, 1e-3);

    // Its clock reading falls in the minute after the stored one when armed
    // late in the minute, and it rings.
    std::vector<TraceCall> reads, reserves, outputs;
    for (const TraceCall &t : workerCalls(run)) {
        if (t.t < starts[1].t) continue;
        if (t.call == "sceRtcGetCurrentClockLocalTime") reads.push_back(t);
        if (t.call == "sceAudioChReserve") reserves.push_back(t);
        if (t.call == "sceAudioOutputBlocking") outputs.push_back(t);
    }
    ASSERT_EQ(reads.size(), 1u);
    char expected[16];
    int readAt = secondsOfDay(c.hour, c.minute, c.second + 5);
    std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", readAt / 3600, readAt / 60 % 60, readAt % 60);
    EXPECT_NE(reads[0].args.find(expected), std::string::npos) << "clock read as " << reads[0].args;
    ASSERT_EQ(reserves.size(), 1u) << "the plugin did not ring";
    ASSERT_FALSE(outputs.empty());
    const std::uint64_t start = sampleAt(outputs.front().t);
    EXPECT_NEAR(seconds(outputs.front()), wake + 7.1, 0.05);
    expectCycleAt(run.sound, start, expectedBlock(stick));

    int withIcon = 0;
    for (double t : frames) {
        const Screen &s = run.screen(t);
        bool icon = s.size() == std::size_t(kWidth * kHeight);
        for (int i = 0; icon && i < kWidth * kHeight; i++)
            if (onIcon(i % kWidth, i / kWidth)) icon = s[i] == kIconGreen;
        withIcon += icon;
    }
    EXPECT_GT(withIcon, 0) << "no frame showed the icon";
}

INSTANTIATE_TEST_SUITE_P(Table, WakeByAlarm,
                         ::testing::Values(StandbyCase{"2026-12-17 07:25:00", "0730", 7, 30, 0},
                                           StandbyCase{"2026-12-17 07:25:00", "0730", 7, 30, 30},
                                           StandbyCase{"2026-12-17 07:25:00", "0730", 7, 30, 55},
                                           StandbyCase{"2026-12-17 07:25:00", "0730", 7, 30, 59},
                                           StandbyCase{"2026-12-17 07:55:00", "0759", 7, 59, 58},
                                           StandbyCase{"2026-12-17 23:55:00", "2400", 0, 0, 57}),
                         [](const ::testing::TestParamInfo<StandbyCase> &info) {
                             char name[48];
                             std::snprintf(name, sizeof name, "stored_%s_armed_%02d%02d%02d", info.param.stored,
                                           info.param.hour, info.param.minute, info.param.second);
                             return std::string(name);
                         });

// ------------------------------------------------------------ back to the menu

struct ReturnCase {
    const char *name;
    const char *boot; // clock at power-on to the system menu; 07:30 is stored
    const char *script;
    double cross, home; // Vigilo started from the menu, and quit
    bool firstRings, secondRings;
};

class BackToTheMenu : public ::testing::TestWithParam<ReturnCase> {};

// Each start of the system menu starts the plugin afresh: a program that
// returns to the menu brings a new worker, which reads the clock 7 s later
// and rings when that reading falls within a minute of the stored time,
// whether or not the alarm rang before. A program started from the menu
// ends the plugin with the menu, ringing or not.
TEST_P(BackToTheMenu, ThePluginStartsAgainAndReadsTheClockOnce) {
    const ReturnCase &c = GetParam();
    Stick stick;
    stick.write(kTimeFile, "0730");
    Session run(stick, boot(c.boot, c.home + 9));
    run.script(c.script);
    SceUID firstId = 0, duringVigilo = 0, secondId = 0;
    run.at(c.cross - 0.1, [&](hh::Machine &m) { firstId = pluginModule(m); });
    run.at(c.cross + 1, [&](hh::Machine &m) { duringVigilo = pluginModule(m); });
    run.at(c.home + 8.9, [&](hh::Machine &m) { secondId = pluginModule(m); });
    ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;

    std::vector<TraceCall> starts, exits;
    for (const TraceCall &t : run.calls("sceKernelCreateThread"))
        if (t.module == "VigiloPoweroffSupport") starts.push_back(t);
    for (const TraceCall &t : run.calls("sceKernelExitGame"))
        if (t.module == "Vigilo") exits.push_back(t);
    ASSERT_EQ(exits.size(), 1u) << "Vigilo did not quit";
    ASSERT_EQ(starts.size(), 2u) << "the plugin did not start again with the menu";
    EXPECT_LT(seconds(starts[0]), 0.1);
    EXPECT_GE(starts[1].t, exits[0].t);
    EXPECT_LT(seconds(starts[1]), seconds(exits[0]) + 0.5);
    EXPECT_GE(firstId, 0);
    EXPECT_EQ(duringVigilo, -1) << "the plugin outlived the menu that started Vigilo";
    EXPECT_GE(secondId, 0);
    EXPECT_NE(secondId, firstId);

    // Each worker reads the clock once, 7 s after its start, and rings or not.
    const std::uint64_t vigiloFrom = hh::test::us(c.cross + 0.5);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i == 0 ? "first start" : "second start");
        const std::uint64_t from = starts[i].t, to = i == 0 ? vigiloFrom : UINT64_MAX;
        std::vector<TraceCall> reads, reserves;
        for (const TraceCall &t : workerCalls(run)) {
            if (t.t < from || t.t >= to) continue;
            if (t.call == "sceRtcGetCurrentClockLocalTime") reads.push_back(t);
            if (t.call == "sceAudioChReserve") reserves.push_back(t);
        }
        if (i == 0 && c.cross + 0.5 < 7) {
            EXPECT_TRUE(reads.empty()) << "read after its menu ended";
            EXPECT_TRUE(reserves.empty());
            continue;
        }
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].t, from + 7000000);
        EXPECT_EQ(reserves.size(), (i == 0 ? c.firstRings : c.secondRings) ? 1u : 0u) << reads[0].args;
    }
    // Nothing of the first plugin while Vigilo is in front.
    std::vector<TraceCall> trace = run.trace();
    auto underVigilo = std::find_if(trace.begin(), trace.end(), [&](const TraceCall &t) {
        return t.module == "VigiloPoweroffSupport" && t.t > vigiloFrom && t.t < starts[1].t;
    });
    EXPECT_EQ(underVigilo, trace.end()) << "the plugin ran under Vigilo: " << underVigilo->line;

    // The sound: the second worker's beep from 7.1 s after its start, when it
    // rings; none while Vigilo is in front, nor after a silent start.
    const double secondRing = seconds(starts[1]) + 7.1;
    for (auto [from, to] : run.sound.spans(200, 0.6)) {
        if (to <= c.cross + 0.5 + static_cast<double>(kBlock) / kRate) continue; // the first worker's ringing
        EXPECT_TRUE(c.secondRings) << "sound from " << from << " s to " << to << " s";
        EXPECT_NEAR(from, secondRing, 0.01) << "sound from " << from << " s to " << to << " s";
    }
    if (c.secondRings) { EXPECT_GT(run.sound.rms(secondRing, secondRing + 0.5), 100.0) << "no beep"; }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackToTheMenu,
    ::testing::Values(
        // Silent at 07:28:52; back at 07:29:01, read in the minute before.
        ReturnCase{"BackInTheMinuteBefore", "2026-12-17 07:28:45", "8 press CROSS\n16 home\n", 8, 16, false, true},
        // Ringing at 07:30:52 when Vigilo starts, which ends it; back at
        // 07:31:02, read in the minute after.
        ReturnCase{"BackInTheMinuteAfter", "2026-12-17 07:30:45", "9 press CROSS\n17 home\n", 9, 17, true, true},
        // Ringing at 07:31:52; back at 07:32:02: past the window, silent.
        ReturnCase{"BackPastTheWindow", "2026-12-17 07:31:45", "9 press CROSS\n17 home\n", 9, 17, true, false},
        // Rang at 07:29:47, dismissed with SQUARE; back at 07:30:01, it rings again.
        ReturnCase{"DismissedThenBackRingsAgain", "2026-12-17 07:29:40",
                   "9 down SQUARE\n10 up SQUARE\n11 press CROSS\n21 home\n", 11, 21, true, true},
        // Vigilo started before the first worker's reading: it ends unread.
        ReturnCase{"VigiloBeforeTheFirstReading", "2026-12-17 07:29:40", "1 press CROSS\n9 home\n", 1, 9, false, true}),
    [](const ::testing::TestParamInfo<ReturnCase> &info) { return std::string(info.param.name); });

// The custom firmware reads the list of what a start brings up: game.txt
// before a program, vsh.txt before the system menu. Vigilo launched at
// power-on quits at 5 s, and the menu comes back.
TEST(PluginLists, AProgramStartsTheGameListAndTheMenuItsOwn) {
    for (const char *list : {"ms0:/seplugins/game.txt", "ms0:/seplugins/vsh.txt"}) {
        SCOPED_TRACE(list);
        const bool game = std::string(list).ends_with("game.txt");
        Stick stick;
        stick.remove(kPluginList);
        stick.write(list, "ms0:/seplugins/VigiloPoweroffSupport.prx 1\n");
        Session::Options o;
        o.until = 12;
        Session run(stick, o);
        run.script("5 home\n");
        SceUID withVigilo = 0, withTheMenu = 0;
        run.at(4, [&](hh::Machine &m) { withVigilo = pluginModule(m); });
        run.at(11, [&](hh::Machine &m) { withTheMenu = pluginModule(m); });
        ASSERT_EQ(run.run(), hh::RunOk) << run.stderrText;
        std::vector<TraceCall> inits = run.calls("pspDebugScreenInit");
        ASSERT_EQ(std::count_if(inits.begin(), inits.end(), [](const TraceCall &c) { return c.module == "VSH"; }), 1)
            << "the menu did not come back";
        EXPECT_EQ(withVigilo >= 0, game) << "plugin " << withVigilo << " while Vigilo is in front";
        EXPECT_EQ(withTheMenu >= 0, !game) << "plugin " << withTheMenu << " while the menu is in front";
    }
}

} // namespace
