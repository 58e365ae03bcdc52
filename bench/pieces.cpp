// Benchmarks of the pieces that a running Vigilo and its plugin cost the host:
// the frames of both screens as the application builds them, the plugin's
// alarm pass, the audio mixer, the MP3 decoder and the printing of the large
// time. The guest-side ones run on a guest thread of an in-process handheld
// (headless, no trace) on the staged memory stick.
//
//   build/release/bench/vigilo_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
//
// Each figure line gives the time per operation (the median when repeated).
#include "guest_runner.hpp"

#include "devices/audio.hpp"
#include "libs/mp3/mp3_stream.hpp"
#include "vigilo.h"
#include "wake.h"

#include <graphics.h>
#include <intraFont.h>
#include <pspaudio.h>
#include <pspctrl.h>
#include <pspdisplay.h>
#include <pspgu.h>
#include <pspkernel.h>
#include <psprtc.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What the guest-side benchmarks share: Vigilo's start-up state.
LoopState gState;

// No key is held in the measured frames, so only the per-frame standbyQor is
// called; it answers as the kernel alarm library does.
int benchStandbyQor(void) {
    return 0;
}
VigiloCalls benchCalls() {
    VigiloCalls calls{};
    calls.standbyQor = benchStandbyQor;
    return calls;
}
const VigiloCalls kBenchCalls = benchCalls();

bool loadVigilo(LoopState *s) {
    initLoopState(s);
    intraFontInit();
    for (int f : {0, 4, 8}) {
        char file[40];
        std::snprintf(file, sizeof file, "flash0:/font/ltn%d.pgf", f);
        s->ltn[f] = intraFontLoad(file, INTRAFONT_CACHE_ASCII);
        if (!s->ltn[f])
            return false;
    }
    s->BGimage = loadImage("ms0:/PSP/GAME/Vigilo/BG.png");
    if (!s->BGimage)
        return false;
    initGraphics();
    return true;
}

// One frame of the application's loop as main runs it, with no key held and
// without the wait for the vertical blank that paces the loop.
void benchFrame(LoopState *s) {
    vigiloFrame(s, &kBenchCalls);
}

// The Time View with an armed alarm, so that every one of its texts shows.
void BM_TimeViewFrame(benchmark::State &state) {
    LoopState *s = &gState;
    showTimeView(s);
    s->AlarmSetup = 1;
    s->alarmsethr = 6, s->alarmsetmin = 30, s->alarmsetsec = 0;
    for (auto _ : state)
        benchFrame(s);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimeViewFrame)->Unit(benchmark::kMicrosecond);

void BM_AlarmSetupFrame(benchmark::State &state) {
    LoopState *s = &gState;
    s->AlarmSetup = 0;
    s->timeDisplaymode = 0;
    s->AlarmTime24 = pspTime{};
    s->AlarmTime24.hour = 6, s->AlarmTime24.minutes = 30;
    s->displayTime = &s->AlarmTime;
    s->displayTime24 = &s->AlarmTime24;
    for (auto _ : state)
        benchFrame(s);
    showTimeView(s);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AlarmSetupFrame)->Unit(benchmark::kMicrosecond);

// One intraFontPrint of the large time in its style (font 4 at 1.8, centred).
void BM_PrintLargeTime(benchmark::State &state) {
    intraFont *font = gState.ltn[4];
    intraFontSetStyle(font, 1.8f, 0xff0cfc3d, 0x64000000, INTRAFONT_ALIGN_CENTER);
    clearScreen(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(intraFontPrint(font, 220.0f, 140.0f, "07 : 30"));
}
BENCHMARK(BM_PrintLargeTime)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_PluginAlarmPass)->Unit(benchmark::kMicrosecond);

// The mixer's work for one 1152-sample block with all 8 channels playing.
void BM_MixBlock8Channels(benchmark::State &state) {
    constexpr int kSamples = 1152;
    hh::Audio audio;
    std::vector<std::int16_t> sound(2 * kSamples);
    std::mt19937 random(1);
    for (auto &v : sound)
        v = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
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
        if (audio.pending.size() != 2 * kSamples) {
            state.SkipWithError("the mixer did not deliver one block");
            return;
        }
    }
}
BENCHMARK(BM_MixBlock8Channels)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_DecodeAlarmTuneSecond)->Unit(benchmark::kMicrosecond);

// The core's cost of one vertical blank while the program waits (the
// controller latch, the audio clock, the hand-over to the front ends): a
// second of virtual time slept through, divided by its 59.94 blanks.
void BM_IdleVblank(benchmark::State &state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sceKernelDelayThread(1000000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() / 59.94);
    }
}
BENCHMARK(BM_IdleVblank)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Prints each result in µs with the aim it is held against, after the table.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                failed_ = true;
            // Of repeated runs, the median stands for the figure.
            else if (run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median")
                figures_.push_back({run.benchmark_name(), run.GetAdjustedRealTime()});
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto &[name, us] : figures_) {
            const bool frame = name.find("Frame") != std::string::npos;
            std::printf("figure: %-28s %9.1f us%s\n", name.c_str(), us,
                        frame ? (us <= 100.0 ? "  (aim <= 100 us: met)" : "  (aim <= 100 us: MISSED)") : "");
        }
    }
    bool failed() const { return failed_; }

private:
    std::vector<std::pair<std::string, double>> figures_;
    bool failed_ = false;
};

} // namespace

int main(int argc, char **argv) {
    std::string command;
    for (int i = 0; i < argc; i++)
        command += (i ? " " : "") + std::string(argv[i]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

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
            std::fprintf(stderr, "vigilo_bench: Vigilo's fonts or background did not load from %s; "
                                 "rebuild the image with make\n", scratch.c_str());
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
        return 0;
    });
    fs::remove_all(scratch, ec);
    benchmark::Shutdown();
    return result == 0 && !reporter.failed() ? 0 : 1;
}
