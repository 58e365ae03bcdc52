// Benchmarks of the pieces that a running Vigilo and its plugin cost the host:
// the frames of both screens as the application builds them, the plugin's
// alarm pass, the audio mixer, the MP3 decoder, the printing of the large time,
// the hand-over of the one CPU and the idle vertical blank. The guest-side ones
// run on a guest thread of an in-process handheld (headless, no trace) on the
// staged memory stick.
//
// Each figure is held against a floor measured in the same run, so that it
// reads the same on a faster or slower machine: a frame (and every piece that
// is not a hand-over or an event) against the frame's memory traffic (clear,
// background copy, flip: floor.hpp); a hand-over against a context switch on
// one host thread (swapcontext); the idle vertical blank and the silent mix
// against an empty step of the kernel's event queue.
//
//   build/release/bench/vigilo_bench --benchmark_repetitions=N --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true [--benchmark_filter=REGEX]
//
// Each figure line gives the median time per operation over the repetitions
// with their min and max, and its ratio to its floor: of the medians, and of
// the minimums (the least disturbed runs).
#include "guest_runner.hpp"

#include "devices/audio.hpp"
#include "floor.hpp"
#include "host/video_memory.hpp"
#include "kernel/kernel.hpp"
#include "libs/mp3/mp3_stream.hpp"
#include "vigilo.h"
#include "wake.h"

#include <graphics.h>
#include <intraFont.h>
#include <noxmod.h>
#include <pspaudio.h>
#include <pspctrl.h>
#include <pspdisplay.h>
#include <pspgu.h>
#include <pspkernel.h>
#include <psprtc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <ucontext.h>
#include <unistd.h>

// The kernel alarm library's calls, which Vigilo imports from NOXMOD.prx. No
// key is held in the measured frames, so only the per-frame standbyQor is
// made; it answers as the library does. The other two arm the alarm on
// CIRCLE and are not reached.
extern "C" int standbyQor(void) { return 0; }
extern "C" int readClockQor(void) { return 0; }
extern "C" int writeAlarmQor(int) { return 0; }

namespace {

namespace fs = std::filesystem;

// What the guest-side benchmarks share: Vigilo's start-up state.
LoopState gState;

// Every figure is in µs, with the min and max of its repetitions beside the
// median.
double minOf(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }
void figure(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minOf)->ComputeStatistics("max", maxOf);
}

// Runs op in batches of `batch` calls and books each batch's time per
// operation (each call doing `perCall` of them), so that clock reads do not
// weigh on operations of a microsecond. As the booked time is a batch's
// share, such benchmarks give a fixed number of batches (Iterations) rather
// than let the library run them for its minimum time, batch times over.
// Between batches, `between` runs untimed.
template <class Op, class Between = void (*)()>
void timedBatches(
    benchmark::State &state, int batch, int perCall, Op op, Between between = [] {}) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; i++) op();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() / (batch * perCall));
        between();
    }
}

// ---------------------------------------------------------------- floors

// The frame's floor on the handheld's own frame buffers: clear the draw
// buffer, copy Vigilo's background into it, flip.
void BM_FloorFrame(benchmark::State &state) {
    const Image *bg = gState.BGimage;
    for (auto _ : state) {
        hh::bench::floorFrame(getVramDrawBuffer(), bg->data, bg->textureWidth);
        flipScreen();
    }
}
BENCHMARK(BM_FloorFrame)->Apply(figure);

// A hand-over's floor: one swapcontext between two contexts of one host thread.
ucontext_t gBenchContext, gOtherContext;
void otherContext() {
    for (;;) swapcontext(&gOtherContext, &gBenchContext);
}
void BM_FloorContextSwitch(benchmark::State &state) {
    static std::vector<char> stack(256 * 1024);
    getcontext(&gOtherContext);
    gOtherContext.uc_stack.ss_sp = stack.data();
    gOtherContext.uc_stack.ss_size = stack.size();
    gOtherContext.uc_link = nullptr;
    makecontext(&gOtherContext, otherContext, 0);
    // Each round trip is two switches.
    timedBatches(state, 64, 2, [] { swapcontext(&gBenchContext, &gOtherContext); });
}
BENCHMARK(BM_FloorContextSwitch)->UseManualTime()->Iterations(2000)->Apply(figure);

// The idle vertical blank's floor: one step of a kernel's event queue, an
// empty event booked one vertical blank ahead and fired.
void BM_FloorEventStep(benchmark::State &state) {
    hh::Kernel kernel;
    timedBatches(state, 128, 1, [&] {
        kernel.atCpu(kernel.cpu + 16683, "step", [] {});
        kernel.fireNextEvent(true, UINT64_MAX);
    });
}
BENCHMARK(BM_FloorEventStep)->UseManualTime()->Iterations(4000)->Apply(figure);

// ---------------------------------------------------------------- pieces

bool loadVigilo(LoopState *s) {
    initLoopState(s);
    intraFontInit();
    for (int f : {0, 4, 8}) {
        char file[40];
        std::snprintf(file, sizeof file, "flash0:/font/ltn%d.pgf", f);
        s->ltn[f] = intraFontLoad(file, INTRAFONT_CACHE_ASCII);
        if (!s->ltn[f]) return false;
    }
    s->BGimage = loadImage("ms0:/PSP/GAME/Vigilo/BG.png");
    if (!s->BGimage) return false;
    initGraphics();
    return true;
}

// The frame looked at, as the display does when it shows it: the drawing the
// libraries put off in lists is done.
void lookAtFrame() { hh::video_memory::settle(sceGeEdramGetAddr(), sceGeEdramGetSize()); }

// One frame of the application's loop as main runs it, with no key held and
// without the wait for the vertical blank that paces the loop, and shown.
void benchFrame(LoopState *s) {
    vigiloFrame(s);
    lookAtFrame();
}

// The Time View with an armed alarm, so that every one of its texts shows.
LoopState *armedTimeView() {
    LoopState *s = &gState;
    showTimeView(s);
    s->AlarmSetup = 1;
    s->alarmsethr = 6, s->alarmsetmin = 30, s->alarmsetsec = 0;
    return s;
}

void BM_TimeViewFrame(benchmark::State &state) {
    LoopState *s = armedTimeView();
    for (auto _ : state) benchFrame(s);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimeViewFrame)->Apply(figure);

// The same frame drawn and never looked at (headless, the soak): its drawing
// is only listed, and dropped when the next frame clears the buffer.
void BM_TimeViewFrameUnseen(benchmark::State &state) {
    LoopState *s = armedTimeView();
    for (auto _ : state) vigiloFrame(s);
    lookAtFrame();
}
BENCHMARK(BM_TimeViewFrameUnseen)->Apply(figure);

void BM_AlarmSetupFrame(benchmark::State &state) {
    LoopState *s = &gState;
    s->AlarmSetup = 0;
    s->timeDisplaymode = 0;
    s->AlarmTime24 = pspTime{};
    s->AlarmTime24.hour = 6, s->AlarmTime24.minutes = 30;
    s->displayTime = &s->AlarmTime;
    s->displayTime24 = &s->AlarmTime24;
    for (auto _ : state) benchFrame(s);
    showTimeView(s);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AlarmSetupFrame)->Apply(figure);

// One intraFontPrint of the large time in its style (font 4 at 1.8, centred),
// printed again as every frame does and looked at: the renderer writes its
// kept pixels.
void BM_PrintLargeTime(benchmark::State &state) {
    intraFont *font = gState.ltn[4];
    intraFontSetStyle(font, 1.8f, 0xff0cfc3d, 0x64000000, INTRAFONT_ALIGN_CENTER);
    clearScreen(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(intraFontPrint(font, 220.0f, 140.0f, "07 : 30"));
        lookAtFrame();
    }
}
BENCHMARK(BM_PrintLargeTime)->Apply(figure);

// The same with a large time not printed in the last minute's worth of prints
// (a new minute, or hundredths that change every frame): drawn glyph by
// glyph, as the renderer keeps only a few dozen prints.
void BM_PrintNewLargeTime(benchmark::State &state) {
    intraFont *font = gState.ltn[4];
    intraFontSetStyle(font, 1.8f, 0xff0cfc3d, 0x64000000, INTRAFONT_ALIGN_CENTER);
    clearScreen(0);
    char times[60][8];
    for (int minute = 0; minute < 60; minute++) std::snprintf(times[minute], sizeof times[minute], "07 : %02d", minute);
    int minute = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(intraFontPrint(font, 220.0f, 140.0f, times[minute]));
        lookAtFrame();
        minute = (minute + 1) % 60;
    }
}
BENCHMARK(BM_PrintNewLargeTime)->Apply(figure);

// One pass of the ringing plugin: the icon into the shown frame and one step
// of the beep cycle, whose block waits on the channel behind the one playing
// (every 35th pass is the half-second pause instead).
void BM_PluginAlarmPass(benchmark::State &state) {
    int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, WAKE_BLOCK_SAMPLES, PSP_AUDIO_FORMAT_MONO);
    if (channel < 0) {
        state.SkipWithError("no free audio channel for the plugin's beep");
        return;
    }
    static u8 block[WAKE_BLOCK_BYTES];
    for (int i = 0; i < WAKE_BLOCK_SAMPLES; i++) {
        const short v = (i / 25) % 2 ? 12000 : -12000; // a square wave beep
        std::memcpy(block + 2 * i, &v, 2);
    }
    void *top = getVramDisplayBuffer();
    int counter = 0;
    for (auto _ : state) {
        wake_draw_icon(top);
        wake_beep_step(&counter, channel, block);
    }
    sceAudioChRelease(channel);
}
BENCHMARK(BM_PluginAlarmPass)->Apply(figure);

// The mixer's work for one 1152-sample block with all 8 channels playing.
void BM_MixBlock8Channels(benchmark::State &state) {
    constexpr int kSamples = 1152;
    hh::Audio audio;
    std::vector<std::int16_t> sound(2 * kSamples);
    std::mt19937 random(1);
    for (auto &v : sound) v = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
    for (auto _ : state) {
        const std::uint64_t from = audio.cpuPos;
        for (auto &c : audio.ch) {
            c.reserved = true;
            c.queue.push_back(hh::Audio::Segment{from, sound});
        }
        audio.pending.clear();
        const std::uint64_t until = hh::Audio::timeOf(from + kSamples);
        const auto start = std::chrono::steady_clock::now();
        audio.advance(until, true);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (audio.pending.pcm.size() != 2 * kSamples) {
            state.SkipWithError("the mixer did not deliver one block");
            return;
        }
    }
}
BENCHMARK(BM_MixBlock8Channels)->UseManualTime()->Apply(figure);

// Decoding one second (44,100 stereo frames) of the alarm tune.
void BM_DecodeAlarmTuneSecond(benchmark::State &state) {
    std::ifstream in(VIGILO_ALARM_MP3, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto stream = hh::mp3::Stream::open(std::move(bytes), error);
    if (!stream) {
        state.SkipWithError(("cannot open " VIGILO_ALARM_MP3 ": " + error).c_str());
        return;
    }
    std::vector<std::int16_t> second(2 * 44100);
    for (auto _ : state) {
        std::size_t got = stream->read(second.data(), 44100);
        if (got < 44100) { // the end of the tune: the rest comes from its start
            stream->rewind();
            stream->read(second.data() + 2 * got, 44100 - got);
        }
        benchmark::DoNotOptimize(second.data());
    }
}
BENCHMARK(BM_DecodeAlarmTuneSecond)->Apply(figure);

// The mixer's work for one vertical blank (735 samples) while no channel
// plays: silence is handed on as a length, no buffer is filled.
void BM_MixSilentFrame(benchmark::State &state) {
    hh::Audio audio;
    std::uint64_t now = 0;
    for (auto _ : state) {
        now += 16683;
        audio.advance(now, true);
        benchmark::DoNotOptimize(audio.take().runs.data());
    }
}
BENCHMARK(BM_MixSilentFrame)->Apply(figure);

// One hand-over of the CPU between two guest threads of equal priority: this
// one wakes the other and sleeps, the other wakes this one and sleeps.
SceUID gBenchThread;
volatile bool gPartnerEnds;
int handOverPartner(SceSize, void *) {
    for (;;) {
        sceKernelSleepThread();
        if (gPartnerEnds) return 0;
        sceKernelWakeupThread(gBenchThread);
    }
}
void BM_HandOver(benchmark::State &state) {
    gBenchThread = sceKernelGetThreadId();
    gPartnerEnds = false;
    const SceUID partner = sceKernelCreateThread("hand-over", handOverPartner, 0x20, 0x10000, 0, nullptr);
    if (partner < 0 || sceKernelStartThread(partner, 0, nullptr) < 0) {
        state.SkipWithError("the partner thread of the hand-over did not start");
        return;
    }
    // Each round trip is two hand-overs. Between batches a microsecond of
    // virtual time passes, so that the handheld does not take the threads for
    // a livelock.
    timedBatches(
        state, 32, 2,
        [partner] {
            sceKernelWakeupThread(partner);
            sceKernelSleepThread();
        },
        [] { sceKernelDelayThread(1); });
    gPartnerEnds = true;
    sceKernelWakeupThread(partner);
    sceKernelWaitThreadEnd(partner, nullptr);
    sceKernelDeleteThread(partner);
}
BENCHMARK(BM_HandOver)->UseManualTime()->Iterations(150)->Apply(figure);

// The core's cost of one vertical blank while the program waits (the
// controller latch, the audio clock, the hand-over to the front ends): a
// second of virtual time slept through, divided by its 59.94 blanks. The
// booked time is a blank's share, so it runs a fixed number of seconds (see
// timedBatches).
void BM_IdleVblank(benchmark::State &state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sceKernelDelayThread(1000000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() / 59.94);
    }
}
BENCHMARK(BM_IdleVblank)->UseManualTime()->Iterations(500)->Apply(figure);

// What each figure is held against; pieces not named here are held against
// the frame's floor, the machine's measure of memory traffic.
const std::map<std::string, std::string> kFloorOf = {
    {"BM_FloorFrame", ""},
    {"BM_FloorContextSwitch", ""},
    {"BM_FloorEventStep", ""},
    {"BM_HandOver", "BM_FloorContextSwitch"},
    {"BM_IdleVblank", "BM_FloorEventStep"},
    {"BM_MixSilentFrame", "BM_FloorEventStep"},
};

// The aims: a ratio to the floor, or an absolute time in µs.
struct Aim {
    double ratio = 0, us = 0;
};
const std::map<std::string, Aim> kAims = {
    {"BM_TimeViewFrame", {1.5, 0}},
    {"BM_AlarmSetupFrame", {1.5, 0}},
    {"BM_HandOver", {2.0, 0}},
    {"BM_IdleVblank", {0, 1.0}},
};

// After the table, prints each figure in µs (median, min and max of its
// repetitions) with its ratio to its floor and its aim.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) {
                failed_ = true;
                continue;
            }
            const std::string name = run.run_name.function_name;
            Figure &f = figures_[name];
            f.order = run.family_index; // the order of the table in this file
            const double us = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                f.median = f.min = f.max = us;
            else if (run.aggregate_name == "median")
                f.median = us;
            else if (run.aggregate_name == "min")
                f.min = us;
            else if (run.aggregate_name == "max")
                f.max = us;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::vector<std::pair<std::string, Figure>> order(figures_.begin(), figures_.end());
        std::sort(order.begin(), order.end(), [](auto &a, auto &b) { return a.second.order < b.second.order; });
        for (auto &[name, f] : order) {
            std::printf("figure: %-22s %9.3f us (min %.3f, max %.3f)", name.c_str(), f.median, f.min, f.max);
            auto floorName = kFloorOf.find(name);
            const std::string floor = floorName == kFloorOf.end() ? "BM_FloorFrame" : floorName->second;
            auto it = figures_.find(floor);
            double ratio = -1;
            if (floor.empty())
                std::printf("  (a floor)");
            else if (it == figures_.end() || it->second.median <= 0)
                std::printf("  (no ratio: its floor %s did not run)", floor.c_str());
            else {
                ratio = f.median / it->second.median;
                std::printf("  = %.2fx %s (of the minimums %.2fx)", ratio, floor.c_str(), f.min / it->second.min);
            }
            if (auto aim = kAims.find(name); aim != kAims.end()) {
                const Aim &a = aim->second;
                if (a.ratio > 0 && ratio >= 0)
                    std::printf("  aim <= %.1fx: %s", a.ratio, ratio <= a.ratio ? "met" : "MISSED");
                else if (a.us > 0)
                    std::printf("  aim <= %.1f us: %s", a.us, f.median <= a.us ? "met" : "MISSED");
            }
            std::printf("\n");
        }
    }
    bool failed() const { return failed_; }

private:
    struct Figure {
        std::int64_t order = 0;
        double median = 0, min = 0, max = 0;
    };
    std::map<std::string, Figure> figures_;
    bool failed_ = false;
};

} // namespace

int main(int argc, char **argv) {
    std::string command;
    for (int i = 0; i < argc; i++) command += (i ? " " : "") + std::string(argv[i]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    // A scratch copy of the staged memory stick and flash.
    const fs::path scratch = fs::temp_directory_path() / ("vigilo-bench-" + std::to_string(getpid()));
    std::error_code ec;
    fs::copy(VIGILO_IMAGE_DIR, scratch, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "vigilo_bench: cannot copy the staged image %s to %s: %s; build it with make first\n",
                     VIGILO_IMAGE_DIR, scratch.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("command: %s\n", command.c_str());
    FigureReporter reporter;
    const int result = hh::bench::runAsGuest(scratch / "ms0", scratch / "flash0", [&] {
        if (!loadVigilo(&gState)) {
            std::fprintf(stderr,
                         "vigilo_bench: Vigilo's fonts or background did not load from %s; "
                         "rebuild the image with make\n",
                         scratch.c_str());
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
        return 0;
    });
    fs::remove_all(scratch, ec);
    benchmark::Shutdown();
    return result == 0 && !reporter.failed() ? 0 : 1;
}
