// Vigilo end to end on the headless handheld in virtual time: scripted
// buttons in, the call trace, the power state, the memory stick and the
// captured sound out.
#include "handheld_test.hpp"

#include <pspctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace hh::test;

namespace {

const char *const kGame = "ms0:/PSP/GAME/Vigilo/";
const char *const kAlarmFile = "ms0:/seplugins/VGPoweroffSupport.Qor";
const char *const kNewAlarmFile = "ms0:/seplugins/VGPoweroffSupport.new";
const std::uint64_t kSecond = 1000000;
const std::uint64_t kVblank = 16684; // one display refresh, rounded up

// The first vertical blank after t: they fall every 1001/60 ms from power-on.
constexpr std::uint64_t vblankAfter(std::uint64_t t) { return (t * 60 / 1001000 + 1) * 1001000 / 60; }
// The debug screen's Init and the graphics' start each set the display mode,
// which returns at the next vertical blank: the 6 s banner starts at the
// first one, and the first frame comes at the first after the banner.
const std::uint64_t kFirstFrame = vblankAfter(vblankAfter(0) + 6 * kSecond);

// ------------------------------------------------------------ reading the trace

// The values of a trace line's argument list: strings unescaped, other
// values as written.
std::vector<std::string> values(const std::string &args) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < args.size()) {
        if (args[i] == ' ' || args[i] == ',') {
            ++i;
            continue;
        }
        std::string v;
        if (args[i] == '"') {
            for (++i; i < args.size() && args[i] != '"'; ++i) {
                if (args[i] != '\\') {
                    v += args[i];
                    continue;
                }
                char e = args[++i];
                if (e == 'n')
                    v += '\n';
                else if (e == 'r')
                    v += '\r';
                else if (e == 't')
                    v += '\t';
                else if (e == 'u') {
                    v += static_cast<char>(std::stoi(args.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                } else
                    v += e;
            }
            ++i;
        } else {
            while (i < args.size() && args[i] != ',') v += args[i++];
        }
        out.push_back(v);
    }
    return out;
}

struct Call {
    std::uint64_t t;
    std::string module, call, ret;
    std::vector<std::string> args;
};

std::vector<Call> callsOf(const Session &run, const std::string &module) {
    std::vector<Call> out;
    for (const TraceCall &c : run.trace())
        if (module.empty() || c.module == module) out.push_back(Call{c.t, c.module, c.call, c.ret, values(c.args)});
    return out;
}

std::vector<Call> named(const std::vector<Call> &calls, const std::string &name) {
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.call == name) out.push_back(c);
    return out;
}

// What the program printed on the debug text screen.
std::vector<std::string> printed(const std::vector<Call> &calls) {
    std::vector<std::string> out;
    for (const Call &c : named(calls, "pspDebugScreenPrintf")) out.push_back(c.args.at(0));
    return out;
}

// One frame of the program: from guStart to the next, with its texts.
struct Text {
    double x, y;
    std::string text;
    double end; // the x at which the drawn text ends
};
struct Frame {
    std::uint64_t t;
    std::vector<Text> texts;
    int mp3Plays = 0;

    bool has(const std::string &text) const {
        return std::any_of(texts.begin(), texts.end(), [&](const Text &x) { return x.text == text; });
    }
    // The text drawn at (x, y), or "" when none is.
    std::string at(double x, double y) const {
        for (const Text &t : texts)
            if (t.x == x && t.y == y) return t.text;
        return "";
    }
    // The large time, the seconds and the AM/PM word on the line at y 140.
    std::vector<std::string> timeLine() const {
        std::vector<std::string> out;
        for (const Text &t : texts)
            if (t.y == 140) out.push_back(t.text);
        return out;
    }
    std::string heading() const { return at(240, 230); }
};

std::vector<Frame> frames(const std::vector<Call> &calls) {
    std::vector<Frame> out;
    for (const Call &c : calls) {
        if (c.call == "guStart") out.push_back(Frame{c.t, {}});
        if (out.empty()) continue;
        if (c.call == "intraFontPrint" || c.call == "intraFontPrintf")
            out.back().texts.push_back(Text{std::stod(c.args.at(1)), std::stod(c.args.at(2)), c.args.at(3),
                                            c.ret.empty() ? 0.0 : std::stod(c.ret)});
        if (c.call == "MP3_Play") out.back().mp3Plays++;
    }
    return out;
}

// The first frame that begins at or after t.
const Frame &frameFrom(const std::vector<Frame> &all, double seconds) {
    for (const Frame &f : all)
        if (f.t >= us(seconds)) return f;
    static const Frame none{};
    ADD_FAILURE() << "no frame from " << seconds << " s on";
    return none;
}

// The frames the front ends get, and the hardware alarm as armed. In virtual
// time no frame comes while the handheld sleeps or stands by.
class PowerLog : public hh::FrontEnd {
public:
    std::vector<std::uint64_t> frames;
    std::uint64_t alarmAtUs = 0;

    bool wantsPixels() const override { return false; }
    void frame(const hh::FrameInfo &f) override {
        if (f.power == hh::Power::On) frames.push_back(f.timeUs);
        if (f.alarmArmed) alarmAtUs = f.alarmAtUs;
    }
    // Stretches without frames longer than a second: {last before, first after}.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dark() const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (std::size_t i = 1; i < frames.size(); ++i)
            if (frames[i] - frames[i - 1] > kSecond) out.push_back({frames[i - 1], frames[i]});
        return out;
    }
};

Session::Options options(const std::string &clock, double until, bool menu = false) {
    Session::Options o;
    o.clock = "2026-12-17 " + clock;
    o.until = until;
    o.menu = menu;
    return o;
}

// The arming call as NOXMOD.prx passes it on: counter read, value written.
struct Arming {
    long long clock = 0, alarm = 0;
};
std::vector<Arming> armings(const Session &run) {
    std::vector<Arming> out;
    long long clock = 0;
    for (const Call &c : callsOf(run, "")) {
        if (c.call == "sceSysconReadClock" && c.module != "VigiloPoweroffSupport") clock = std::stoll(c.args.at(0));
        if (c.call == "sceSysconWriteAlarm") out.push_back({clock, std::stoll(c.args.at(0))});
    }
    return out;
}

} // namespace

// ------------------------------------------------------------ start-up

TEST(VigiloStartUp, StepsInOrderUpToTheFirstFrame) {
    Stick stick;
    Session run(stick, options("07:00:00", 7));
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    // The credit line keeps its layout: newline, two blanks, hyphen, blank,
    // a name with a contact in parentheses, 19 newlines.
    std::string credit;
    std::vector<std::string> steps;
    for (const Call &c : calls) {
        static const char *const shown[] = {"pspDebugScreenInit",
                                            "sceKernelCreateThread",
                                            "pspAudioInit",
                                            "pgeWavInit",
                                            "pgeWavLoad",
                                            "loadImage",
                                            "pspDebugScreenClear",
                                            "sceCtrlPeekBufferPositive",
                                            "pspDebugScreenSetTextColor",
                                            "pspDebugScreenPrintf",
                                            "sceKernelDelayThread",
                                            "intraFontInit",
                                            "intraFontLoad",
                                            "pspSdkLoadStartModule",
                                            "initGraphics",
                                            "MP3_Init",
                                            "MP3_Load",
                                            "guStart"};
        if (std::find(std::begin(shown), std::end(shown), c.call) == std::end(shown)) continue;
        std::string step = c.call;
        if (!c.args.empty() && c.call != "sceCtrlPeekBufferPositive") step += " " + c.args[0];
        if (c.call == "pspDebugScreenPrintf" && c.args[0].rfind("\n  - ", 0) == 0) {
            credit = c.args[0];
            step = "pspDebugScreenPrintf <credit>";
        }
        steps.push_back(step);
        if (c.call == "guStart") break;
    }
    const std::vector<std::string> expected = {
        "pspDebugScreenInit",
        "sceKernelCreateThread CallbackThread",
        "pspAudioInit",
        "pgeWavInit",
        "pgeWavLoad AlarmSet.wav",
        "loadImage ./BG.png",
        "pspDebugScreenClear",
        "sceCtrlPeekBufferPositive",
        "pspDebugScreenSetTextColor 4278255360", // 0xFF00FF00
        "pspDebugScreenPrintf \n\n Vigilo v1.3 bld 361 Release 06/18th/2008 \n",
        "pspDebugScreenSetTextColor 4294967295", // 0xFFFFFFFF
        "pspDebugScreenPrintf <credit>",
        "pspDebugScreenSetTextColor 4278255564", // 0xFF00FFCC
        "pspDebugScreenPrintf  If you like this app, Please donate a small amount of ~$10.\n\n"
        " (Will aid in purchase of Hardware Peripherals for Development.)",
        "sceKernelDelayThread 6000000",
        "intraFontInit",
        "pspDebugScreenClear",
        "pspDebugScreenPrintf Loading ltn0.pgf...\n",
        "intraFontLoad flash0:/font/ltn0.pgf",
        "pspDebugScreenPrintf Loading ltn4.pgf...\n",
        "intraFontLoad flash0:/font/ltn4.pgf",
        "pspDebugScreenPrintf Loading ltn8.pgf...\n",
        "intraFontLoad flash0:/font/ltn8.pgf",
        "pspSdkLoadStartModule NOXMOD.prx",
        "pspDebugScreenPrintf Kernel Lib: " +
            [&] {
                char id[16];
                std::snprintf(id, sizeof id, "%08X",
                              (unsigned)std::stol(named(calls, "pspSdkLoadStartModule").at(0).ret));
                return std::string(id);
            }(),
        "initGraphics",
        "MP3_Init 1",
        "MP3_Load Alarm.mp3",
        "guStart",
    };
    EXPECT_EQ(steps, expected);
    EXPECT_GT(std::stol(named(calls, "pspSdkLoadStartModule").at(0).ret), 0);
    for (const Call &c : named(calls, "intraFontLoad")) EXPECT_EQ(c.args.at(1), "32768"); // ASCII cache

    ASSERT_GT(credit.size(), 24u);
    EXPECT_EQ(credit.substr(credit.size() - 20), ")" + std::string(19, '\n'));
    EXPECT_NE(credit.find(" ("), std::string::npos);
    EXPECT_EQ(credit.find('\n', 1), credit.size() - 19) << "one line of credit";

    // The first frame comes right after the 6 s banner.
    EXPECT_EQ(named(calls, "guStart").at(0).t, kFirstFrame);
}

// Launched from the system menu with CROSS at 2 s, so that LTRIGGER can be
// held before the program starts; it starts half a second later.
struct BannerCase {
    const char *name;
    const char *script;
    int passes;
};
std::ostream &operator<<(std::ostream &o, const BannerCase &c) { return o << c.name; }

class Banner : public testing::TestWithParam<BannerCase> {};

TEST_P(Banner, EachPassLastsSixSecondsAndRepeatsWhileLTriggerIsHeldAtItsStart) {
    const BannerCase &c = GetParam();
    Stick stick;
    Session::Options o = options("07:00:00", 24, true);
    o.boot = true;
    Session run(stick, o);
    run.script(c.script);
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    std::vector<std::uint64_t> passes;
    for (const Call &c2 : named(calls, "pspDebugScreenPrintf"))
        if (c2.args[0].find("Vigilo v1.3 bld 361") != std::string::npos) passes.push_back(c2.t);
    ASSERT_EQ(passes.size(), static_cast<std::size_t>(c.passes));
    EXPECT_GT(passes[0], 2 * kSecond + hh::kProgramLaunchUs);
    EXPECT_LT(passes[0], 2 * kSecond + hh::kProgramLaunchUs + 4 * kVblank);
    for (std::size_t i = 1; i < passes.size(); ++i) EXPECT_EQ(passes[i] - passes[i - 1], 6 * kSecond);

    std::uint64_t loading = 0;
    for (const Call &c2 : named(calls, "pspDebugScreenPrintf"))
        if (c2.args[0] == "Loading ltn0.pgf...\n") loading = c2.t;
    EXPECT_EQ(loading, passes.back() + 6 * kSecond);
}

INSTANTIATE_TEST_SUITE_P(
    VigiloStartUp, Banner,
    testing::Values(BannerCase{"NothingHeld", "2 press CROSS\n", 1},
                    // Held at the samples of 2 s and 8 s, released at 14 s.
                    BannerCase{"HeldFromLaunchForTwoPasses", "1 down LTRIGGER\n2 press CROSS\n9 up LTRIGGER\n", 3},
                    BannerCase{"HeldFromLaunchReleasedInThePass", "1 down LTRIGGER\n2 press CROSS\n5 up LTRIGGER\n", 2},
                    // Down only after the first pass's sample: that pass is the last.
                    BannerCase{"PressedAfterTheSample", "2 press CROSS\n3 down LTRIGGER\n10 up LTRIGGER\n", 1}),
    [](const testing::TestParamInfo<BannerCase> &i) { return std::string(i.param.name); });

struct MissingCase {
    const char *name;
    const char *file;                   // removed from the stick
    std::vector<std::string> tried;     // files tried, in order
    std::vector<std::string> lastLines; // the debug screen's last lines
};
std::ostream &operator<<(std::ostream &o, const MissingCase &c) { return o << c.name; }

class MissingFile : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingFile, GivesItsMessageAndEndsTheProgram) {
    const MissingCase &c = GetParam();
    Stick stick;
    stick.remove(c.file);
    Session run(stick, options("07:00:00", 10));
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    std::vector<std::string> tried;
    for (const Call &x : calls)
        if (x.call == "pgeWavLoad" || x.call == "loadImage" || x.call == "intraFontLoad" ||
            x.call == "pspSdkLoadStartModule")
            tried.push_back(x.args.at(0));
    EXPECT_EQ(tried, c.tried);

    auto lines = printed(calls);
    ASSERT_GE(lines.size(), c.lastLines.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.lastLines.size(), lines.end()), c.lastLines);

    // The message is the program's last word: it ends at once, with no frame
    // and without releasing the fonts it loaded.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().call, "sceKernelExitGame");
    EXPECT_EQ(calls[calls.size() - 2].call, "pspDebugScreenPrintf");
    EXPECT_TRUE(named(calls, "guStart").empty());
    EXPECT_TRUE(named(calls, "intraFontUnload").empty());
}

INSTANTIATE_TEST_SUITE_P(
    VigiloStartUp, MissingFile,
    testing::Values(MissingCase{"ConfirmationSound",
                                "ms0:/PSP/GAME/Vigilo/AlarmSet.wav",
                                {"AlarmSet.wav"},
                                {" Error Loading Audiofile... Exiting"}},
                    MissingCase{"Background",
                                "ms0:/PSP/GAME/Vigilo/BG.png",
                                {"AlarmSet.wav", "./BG.png"},
                                {" Error Loading BG image... Exiting"}},
                    MissingCase{"Font0",
                                "flash0:/font/ltn0.pgf",
                                {"AlarmSet.wav", "./BG.png", "flash0:/font/ltn0.pgf"},
                                {"Loading ltn0.pgf...\n", " \n\n Error Loading ltn0... Exiting\n"}},
                    MissingCase{
                        "Font4",
                        "flash0:/font/ltn4.pgf",
                        {"AlarmSet.wav", "./BG.png", "flash0:/font/ltn0.pgf", "flash0:/font/ltn4.pgf"},
                        {"Loading ltn0.pgf...\n", "Loading ltn4.pgf...\n", " \n\n Error Loading ltn4... Exiting\n"}},
                    MissingCase{"Font8",
                                "flash0:/font/ltn8.pgf",
                                {"AlarmSet.wav", "./BG.png", "flash0:/font/ltn0.pgf", "flash0:/font/ltn4.pgf",
                                 "flash0:/font/ltn8.pgf"},
                                {"Loading ltn0.pgf...\n", "Loading ltn4.pgf...\n", "Loading ltn8.pgf...\n",
                                 " \n\n Error Loading ltn8... Exiting\n"}}),
    [](const testing::TestParamInfo<MissingCase> &i) { return std::string(i.param.name); });

// Started from the system menu with CROSS held, a program that fails at once
// ends and the menu comes back; the held button does not start it again. A
// launch takes time, and the run ends on time, in virtual and in real time.
class RelaunchHeld : public testing::TestWithParam<double> {};

TEST_P(RelaunchHeld, StartsOncePerPress) {
    Stick stick;
    stick.remove(std::string(kGame) + "AlarmSet.wav");
    Session::Options o = options("07:00:00", 12, true);
    o.boot = true;
    o.speed = GetParam();
    Session run(stick, o);
    // A loaded host may drop frames in real time (the press may even come
    // before the menu's first sample), so there only the held button is tried
    // and at most one start is expected.
    bool again = o.speed == 0;
    run.script(again ? "1 down CROSS\n8 up CROSS\n9 down CROSS\n" : "1 down CROSS\n");
    ASSERT_EQ(run.run(), 0) << run.stderrText;
    EXPECT_EQ(run.machine().nowUs(), 12 * kSecond);

    auto starts = named(callsOf(run, "Vigilo"), "pgeWavLoad");
    if (again)
        ASSERT_EQ(starts.size(), 2u);
    else
        ASSERT_LE(starts.size(), 1u);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::uint64_t pressed = (i == 0 ? 1 : 9) * kSecond;
        EXPECT_GE(starts[i].t, pressed + hh::kProgramLaunchUs) << "start " << i;
        if (again) { EXPECT_LT(starts[i].t, pressed + hh::kProgramLaunchUs + 3 * kVblank) << "start " << i; }
    }
}

INSTANTIATE_TEST_SUITE_P(VigiloStartUp, RelaunchHeld, testing::Values(0.0, 20.0),
                         [](const testing::TestParamInfo<double> &i) {
                             return std::string(i.param > 0 ? "RealTime" : "VirtualTime");
                         });

// Quitting ends the program with the module it loaded, as the device's return
// to the menu does: started again from the menu, it loads NOXMOD.prx afresh.
TEST(VigiloStartUp, AStartAfterQuittingLoadsTheKernelLibraryAfresh) {
    Stick stick;
    Session::Options o = options("07:00:00", 26, true);
    o.boot = true;
    Session run(stick, o);
    run.script("1 press CROSS\n10 home\n14 press CROSS\n");
    int noxBetween = 0, vigiloBetween = 0, noxAfter = 0;
    run.at(13.9, [&](hh::Machine &m) { noxBetween = m.moduleId("NoxLib"), vigiloBetween = m.moduleId("Vigilo"); });
    run.at(25, [&](hh::Machine &m) { noxAfter = m.moduleId("NoxLib"); });
    ASSERT_EQ(run.run(), 0) << run.stderrText;

    auto calls = callsOf(run, "Vigilo");
    ASSERT_EQ(named(calls, "sceKernelExitGame").size(), 1u);
    std::vector<std::string> shown;
    for (const std::string &line : printed(calls))
        if (line.rfind("Kernel Lib: ", 0) == 0) shown.push_back(line);
    ASSERT_EQ(shown.size(), 2u);
    for (const std::string &line : shown) EXPECT_LT(line[12], '8') << line; // a module identifier, not an error
    // Between the runs neither the program nor the library it loaded is left;
    // the library loaded then is the one the second run shows.
    EXPECT_EQ(vigiloBetween, -1);
    EXPECT_EQ(noxBetween, -1);
    EXPECT_EQ(noxAfter, std::stoi(shown[1].substr(12), nullptr, 16));
}

// ------------------------------------------------------------ quitting

TEST(VigiloQuit, DuringTheBannerStartUpCompletesWithoutAFrame) {
    Stick stick;
    Session run(stick, options("07:00:00", 12));
    run.script("2 home\n");
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    EXPECT_EQ(named(calls, "intraFontLoad").size(), 3u);
    EXPECT_EQ(named(calls, "MP3_Load").size(), 1u);
    EXPECT_TRUE(named(calls, "guStart").empty());
    ASSERT_GE(calls.size(), 5u);
    std::vector<std::string> tail;
    for (auto it = calls.end() - 5; it != calls.end(); ++it) tail.push_back(it->call);
    EXPECT_EQ(tail, (std::vector<std::string>{"intraFontUnload", "intraFontUnload", "intraFontUnload",
                                              "intraFontShutdown", "sceKernelExitGame"}));
    // Start-up went on to its end after the banner's 6 s.
    EXPECT_EQ(calls.back().t, kFirstFrame);
}

TEST(VigiloQuit, DuringAFramesPauseTheFrameFinishesFirst) {
    Stick stick;
    Session run(stick, options("07:00:00", 16));
    run.script("8 press LEFT\n9 home\n");
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    auto left = named(calls, "pspDebugScreenPrintf").back();
    ASSERT_EQ(left.args.at(0), "0 0");
    ASSERT_LT(left.t, 9 * kSecond);
    // No new frame after the request; the paused one ends, then shutdown.
    EXPECT_LE(named(calls, "guStart").back().t, left.t);
    auto flip = named(calls, "flipScreen").back();
    EXPECT_EQ(flip.t, left.t + 3 * kSecond);
    auto unload = named(calls, "intraFontUnload").at(0);
    EXPECT_GE(unload.t, flip.t);
    EXPECT_LE(unload.t, flip.t + kVblank);
    EXPECT_EQ(calls.back().call, "sceKernelExitGame");
}

// ------------------------------------------------------------ the kernel alarm library and LEFT

struct LeftCase {
    const char *name;
    bool present;          // NOXMOD.prx on the stick
    const char *kernelLib; // the start-up line, "" for the module's identifier
    const char *left;      // what LEFT prints
};
std::ostream &operator<<(std::ostream &o, const LeftCase &c) { return o << c.name; }

class KernelLib : public testing::TestWithParam<LeftCase> {};

TEST_P(KernelLib, LeftShowsTheStandbyResultAndFreezesThreeSeconds) {
    const LeftCase &c = GetParam();
    Stick stick;
    if (!c.present) stick.remove(std::string(kGame) + "NOXMOD.prx");
    Session run(stick, options("07:00:00", 14));
    run.script("8 press LEFT\n");
    // The debug screen prints into the frame at the start of VRAM, one of the
    // graphics helper's two: the text shows during the wait or, when that
    // frame is the one being drawn, right after it.
    std::vector<double> moments = {7.5, 9.5};
    for (double t = 11.0; t < 11.06; t += 0.002) moments.push_back(t);
    for (double t : moments) run.snapshot(t);
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    auto topLeftCell = [&run](double t) {
        const auto &px = run.screen(t);
        std::vector<std::uint32_t> cell;
        for (int y = 0; y < 8; y++) cell.insert(cell.end(), px.begin() + y * 480, px.begin() + y * 480 + 24);
        return cell;
    };
    const auto before = topLeftCell(7.5);
    EXPECT_TRUE(std::any_of(moments.begin() + 1, moments.end(), [&](double t) { return topLeftCell(t) != before; }))
        << "LEFT's text never reached the screen";

    auto lines = printed(calls);
    auto kernelLine =
        std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("Kernel Lib: ", 0) == 0; });
    ASSERT_NE(kernelLine, lines.end());
    if (*c.kernelLib)
        EXPECT_EQ(*kernelLine, c.kernelLib);
    else
        EXPECT_LT((*kernelLine)[12], '8') << *kernelLine; // a module identifier, not an error

    // The program reaches its frames either way and shows LEFT at the top left.
    auto starts = named(calls, "guStart");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts[0].t, kFirstFrame);
    EXPECT_EQ(lines.back(), c.left);
    auto xy = named(calls, "pspDebugScreenSetXY");
    ASSERT_EQ(xy.size(), 1u);
    EXPECT_EQ(xy[0].args, (std::vector<std::string>{"0", "0"}));
    // The trace shows Vigilo's call of the library in every frame, with its result.
    auto standby = named(calls, "standbyQor");
    ASSERT_EQ(standby.size(), starts.size());
    for (const Call &s : standby) {
        EXPECT_TRUE(s.args.empty());
        EXPECT_EQ(s.ret, c.present ? "0" : std::to_string((int)0x8002013A));
    }

    // Nothing is drawn for 3 s: the next frame starts 3 s and at most one
    // refresh later.
    auto shown = named(calls, "pspDebugScreenPrintf").back().t;
    auto next = std::find_if(starts.begin(), starts.end(), [&](const Call &s) { return s.t > shown; });
    ASSERT_NE(next, starts.end());
    EXPECT_GE(next->t, shown + 3 * kSecond);
    EXPECT_LE(next->t, shown + 3 * kSecond + kVblank);
}

INSTANTIATE_TEST_SUITE_P(VigiloLeft, KernelLib,
                         testing::Values(LeftCase{"Loaded", true, "", "0 0"},
                                         // Its calls answer "not yet linked" (0x8002013A) without harm.
                                         LeftCase{"MissingModule", false, "Kernel Lib: 80010002",
                                                  "-2147352262 8002013A"}),
                         [](const testing::TestParamInfo<LeftCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------ entering Alarm Setup

struct EntryCase {
    const char *name;
    const char *clock; // at power-on; RTRIGGER is pressed 8 s later
    const char *file;  // the alarm time file, or null for none
    std::vector<std::string> timeLine;
    const char *remaining;
};
std::ostream &operator<<(std::ostream &o, const EntryCase &c) { return o << c.name; }

class AlarmSetupEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(AlarmSetupEntry, StartsFromTheFileOrOneMinuteFromNow) {
    const EntryCase &c = GetParam();
    Stick stick;
    if (c.file) stick.write(kAlarmFile, c.file);
    Session run(stick, options(c.clock, 9));
    run.script("8 press RTRIGGER\n");
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    auto opens = named(calls, "sceIoOpen");
    // The stored file; when it is missing, the new one a cut-off write leaves.
    ASSERT_EQ(opens.size(), c.file ? 1u : 2u);
    EXPECT_EQ(opens[0].args, (std::vector<std::string>{kAlarmFile, "1", "511"}));
    EXPECT_EQ(std::stol(opens[0].ret) > 0, c.file != nullptr) << opens[0].ret;
    if (!c.file) {
        EXPECT_EQ(opens[1].args, (std::vector<std::string>{kNewAlarmFile, "1", "511"}));
        EXPECT_LT(std::stol(opens[1].ret), 0) << opens[1].ret;
    }

    auto all = frames(calls);
    const Frame &f = frameFrom(all, 8.1);
    EXPECT_EQ(f.heading(), "Alarm Setup");
    EXPECT_EQ(f.timeLine(), c.timeLine);
    EXPECT_EQ(f.at(240, 175), c.remaining);
    EXPECT_EQ(frameFrom(all, 7.9).heading(), "Time View");
}

INSTANTIATE_TEST_SUITE_P(
    VigiloAlarmSetup, AlarmSetupEntry,
    testing::Values(EntryCase{"NoFile", "10:41:22", nullptr, {"10 : 42", "30", "AM"}, "0 hours 1'' remaining."},
                    EntryCase{"NoFileNextHour", "10:59:22", nullptr, {"11 : 00", "30", "AM"}, "0 hours 1'' remaining."},
                    EntryCase{"NoFileMidnight", "23:58:57", nullptr, {"12 : 00", "05", "AM"}, "0 hours 1'' remaining."},
                    EntryCase{"File", "07:00:00", "0745", {"07 : 45", "00", "AM"}, "0 hours 45'' remaining."},
                    EntryCase{"ThreeByteFile", "07:00:00", "073", {"07 : 37", "00", "AM"}, "0 hours 37'' remaining."},
                    EntryCase{"FileEvening", "07:00:00", "2141", {"09 : 41", "00", "PM"}, "14 hours 41'' remaining."}),
    [](const testing::TestParamInfo<EntryCase> &i) { return std::string(i.param.name); });

struct RereadCase {
    const char *name;
    const char *before; // the file at power-on, or null
    std::vector<std::string> second;
};
std::ostream &operator<<(std::ostream &o, const RereadCase &c) { return o << c.name; }

class AlarmFileOnce : public testing::TestWithParam<RereadCase> {};

TEST_P(AlarmFileOnce, IsTriedAtTheFirstEntryOnly) {
    const RereadCase &c = GetParam();
    Stick stick;
    if (c.before) stick.write(kAlarmFile, c.before);
    Session run(stick, options("07:00:00", 11));
    run.script("7 press RTRIGGER\n8 press LTRIGGER\n10 press RTRIGGER\n");
    run.at(9, [&stick](hh::Machine &) { stick.write(kAlarmFile, "2210"); });
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    // One try, at the first entry: the stored file, then the new one a
    // cut-off write may have left when the stored one is missing.
    auto opens = named(calls, "sceIoOpen");
    EXPECT_EQ(opens.size(), c.before ? 1u : 2u);
    for (const Call &o : opens) EXPECT_LT(o.t, 8000000u) << "an open at " << o.t << " us";
    auto all = frames(calls);
    EXPECT_EQ(frameFrom(all, 8.5).heading(), "Time View");
    const Frame &f = frameFrom(all, 10.1);
    EXPECT_EQ(f.heading(), "Alarm Setup");
    EXPECT_EQ(f.timeLine(), c.second);
}

INSTANTIATE_TEST_SUITE_P(VigiloAlarmSetup, AlarmFileOnce,
                         testing::Values(RereadCase{"ReadFirst", "0745", {"07 : 45", "00", "AM"}},
                                         RereadCase{"MissingFirst", nullptr, {"07 : 01", "10", "AM"}}),
                         [](const testing::TestParamInfo<RereadCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------ keys in the same frame

struct ComboCase {
    const char *name;
    const char *script;
    const char *heading;   // at 12 s
    bool hundredths;       // the seconds text with hundredths, in the Time View
    const char *armedLine; // row 4, "" for none
};
std::ostream &operator<<(std::ostream &o, const ComboCase &c) { return o << c.name; }

class SameFrame : public testing::TestWithParam<ComboCase> {};

TEST_P(SameFrame, KeysActInTheirOrder) {
    const ComboCase &c = GetParam();
    Stick stick;
    Session run(stick, options("07:00:00", 12.5));
    run.script(c.script);
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    auto all = frames(calls);
    const Frame &f = frameFrom(all, 12);
    EXPECT_EQ(f.heading(), c.heading);
    auto line = f.timeLine();
    if (std::string(c.heading) == "Time View") {
        ASSERT_EQ(line.size(), 3u);
        EXPECT_EQ(line[1].size(), c.hundredths ? 5u : 2u) << line[1];
    }
    EXPECT_EQ(f.at(400, 72), c.armedLine);

    // Arming now + 1 minute gives the counter 2 x 60 - 4 ahead.
    auto arms = armings(run);
    EXPECT_EQ(arms.size(), *c.armedLine ? 1u : 0u);
    for (const Arming &a : arms) EXPECT_EQ(a.alarm - a.clock, 116);
    EXPECT_TRUE(named(calls, "scePowerRequestSuspend").empty());
    EXPECT_TRUE(named(calls, "scePowerRequestStandby").empty());
    EXPECT_FALSE(stick.exists(kAlarmFile));
}

INSTANTIATE_TEST_SUITE_P(
    VigiloKeys, SameFrame,
    testing::Values(
        ComboCase{"LAndRTriggerEndInAlarmSetup", "8 press LTRIGGER+RTRIGGER\n", "Alarm Setup", false, ""},
        ComboCase{"TriangleWithLTriggerKeepsHundredths",
                  "8 press TRIANGLE\n9 press RTRIGGER\n10 press TRIANGLE+LTRIGGER\n", "Time View", true, ""},
        ComboCase{"TriangleInAlarmSetupIsIgnored", "9 press RTRIGGER\n10 press TRIANGLE\n11 press LTRIGGER\n",
                  "Time View", false, ""},
        // Armed for 07:01:08; the armed line takes the frame's 12-hour copy,
        // still the current time, and the PM of a screen not drawn yet.
        ComboCase{"RTriggerWithCircleArmsAtOnce", "8 press RTRIGGER+CIRCLE\n", "Time View", false, "7:0.8 PM"},
        ComboCase{"StartAndSelectNeedAnArmedAlarm", "8 press START\n9 press SELECT\n10 press START+SELECT\n",
                  "Time View", false, ""}),
    [](const testing::TestParamInfo<ComboCase> &i) { return std::string(i.param.name); });

// While UP is held the alarm steps a minute a frame; the time remaining drawn
// in a frame is that of the alarm time drawn in the same frame, as the keys
// act only after both are drawn.
TEST(VigiloAlarmSetup, RemainingBelongsToTheAlarmTimeDrawnWhileUpIsHeld) {
    Stick stick;
    stick.write(kAlarmFile, "0745");
    Session run(stick, options("07:00:00", 10));
    run.script("8 press RTRIGGER\n9 down UP\n9.2 up UP\n");
    ASSERT_EQ(run.run(), 0);
    int lastMinute = 0;
    for (const Frame &f : frames(callsOf(run, "Vigilo"))) {
        if (f.t < us(8.1)) continue;
        SCOPED_TRACE(testing::Message() << "frame at " << f.t << " us");
        const auto line = f.timeLine();
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line[0].substr(0, 5), "07 : "); // within the hour of the clock, 07:00
        lastMinute = std::stoi(line[0].substr(5));
        EXPECT_EQ(f.at(240, 175), "0 hours " + std::to_string(lastMinute) + "'' remaining.");
    }
    EXPECT_GT(lastMinute, 50) << "UP held for 0.2 s steps the alarm on";
}

// ------------------------------------------------------------ the Time View's places

// Armed, so that every help line shows: the AM/PM word 10 to the right of the
// seconds and the four help lines at their fixed places.
TEST(VigiloTimeView, WordAndHelpLinesAtTheirPlaces) {
    Stick stick;
    Session run(stick, options("07:00:00", 10.5));
    run.script("8 press RTRIGGER+CIRCLE\n");
    ASSERT_EQ(run.run(), 0);
    auto all = frames(callsOf(run, "Vigilo"));
    const Frame &f = frameFrom(all, 10);
    ASSERT_EQ(f.heading(), "Time View");
    std::vector<Text> line;
    for (const Text &t : f.texts)
        if (t.y == 140) line.push_back(t);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[2].text, "AM");
    EXPECT_EQ(line[2].x, static_cast<int>(line[1].end) + 10);
    EXPECT_EQ(f.at(355, 247), "RTRIG: Alarm Set Mode");
    EXPECT_EQ(f.at(25, 247), "START: Sleep(w/MP3 Alarm)");
    EXPECT_EQ(f.at(25, 264), "SELECT: Poweroff(Standby) Alarm");
    EXPECT_EQ(f.at(355, 264), "TRIANGLE: Millisecs");
}

// ------------------------------------------------------------ a refused arming

// At 07:10 an alarm set back to 07:08 lies before the counter: the kernel
// alarm library refuses it. Its code shows in row 3, and nothing is armed.
TEST(VigiloArming, RefusedArmingShowsItsCodeAndArmsNothing) {
    Stick stick;
    Session run(stick, options("07:10:00", 14));
    run.script("7 press RTRIGGER\n8 press DOWN\n10 press CIRCLE\n12 press START\n13 press SELECT\n");
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    EXPECT_TRUE(armings(run).empty());
    auto all = frames(calls);
    const Frame &f = frameFrom(all, 11);
    EXPECT_EQ(f.at(10, 20), "0x800001FE -2147483138");
    EXPECT_EQ(f.at(400, 72), "");
    EXPECT_EQ(frameFrom(all, 13.5).at(10, 20), "0x800001FE -2147483138");
    for (const Call &c : calls)
        if (c.t >= us(10)) {
            EXPECT_NE(c.call, "pgeWavPlay") << "a confirmation sound at " << c.t;
            EXPECT_NE(c.call, "scePowerRequestSuspend");
            EXPECT_NE(c.call, "scePowerRequestStandby");
        }
    EXPECT_FALSE(stick.exists(kAlarmFile));
}

// ------------------------------------------------------------ sleep and standby

TEST(VigiloSleep, WakesAtTheAlarmAndRingsUntilCircle) {
    Stick stick;
    stick.write(kAlarmFile, "1500");   // Alarm Setup starts at 15:00:00
    const double alarm = 8 * 3600 - 2; // 14:59:58, armed at 07:00:08
    Session run(stick, options("07:00:00", alarm + 20));
    PowerLog power;
    run.machine().addFrontEnd(&power);
    run.script("7 press RTRIGGER\n8 press CIRCLE\n10 press START\n" + std::to_string(alarm + 8) + " down CIRCLE\n" +
               std::to_string(alarm + 9) + " up CIRCLE\n");
    std::vector<std::pair<double, hh::Power>> probes;
    for (double t : {11.0, 3600.0, alarm - 0.5, alarm + 0.5})
        run.at(t, [&probes, t](hh::Machine &m) { probes.push_back({t, m.power()}); });
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    auto arms = armings(run);
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].alarm - arms[0].clock, 2 * (8 * 3600 - 8) - 4);
    EXPECT_EQ(power.alarmAtUs, us(alarm));

    EXPECT_EQ(probes, (std::vector<std::pair<double, hh::Power>>{{11.0, hh::Power::Asleep},
                                                                 {3600.0, hh::Power::Asleep},
                                                                 {alarm - 0.5, hh::Power::Asleep},
                                                                 {alarm + 0.5, hh::Power::On}}));
    auto dark = power.dark();
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_LT(dark[0].first, us(11));
    EXPECT_GE(dark[0].second, us(alarm));
    EXPECT_LE(dark[0].second, us(alarm) + kVblank);

    // The tune rings from the frame after the wake until CIRCLE is held.
    auto all = frames(calls);
    const Frame &before = frameFrom(all, alarm + 7.9);
    EXPECT_GT(before.mp3Plays, 0);
    EXPECT_EQ(before.at(400, 72), "3:0.0 PM");
    EXPECT_TRUE(before.has("START: Sleep(w/MP3 Alarm)"));
    EXPECT_EQ(named(calls, "MP3_Pause").size(), 1u);
    EXPECT_GE(named(calls, "MP3_Pause").at(0).t, us(alarm + 8));
    const Frame &after = frameFrom(all, alarm + 10);
    EXPECT_EQ(after.mp3Plays, 0);
    EXPECT_EQ(after.at(400, 72), "");
    EXPECT_FALSE(after.has("START: Sleep(w/MP3 Alarm)"));
    EXPECT_FALSE(after.has("SELECT: Poweroff(Standby) Alarm"));

    EXPECT_LT(run.sound.rms(12, 60), 1.0) << "silence while asleep";
    EXPECT_GT(run.sound.rms(alarm + 2, alarm + 8), 500.0) << "the tune";
    EXPECT_LT(run.sound.rms(alarm + 9, alarm + 20), 1.0) << "silence after CIRCLE";
    auto spans = run.sound.spans();
    ASSERT_FALSE(spans.empty());
    EXPECT_GE(spans.back().first, alarm);
    EXPECT_LT(spans.back().second, alarm + 8.2);
}

TEST(VigiloStandby, StoresTheAlarmAndTheAlarmSwitchesTheHandheldOn) {
    Stick stick;
    stick.write(kAlarmFile, "1530\r\n77"); // longer than a stored alarm: truncated
    // Armed at 13:00:10 for 15:27:00: the counter goes off at 15:26:58.
    const double alarmTime = 2 * 3600 + 27 * 60, wake = alarmTime - 2;
    Session run(stick, options("13:00:00", wake + 20, true));
    PowerLog power;
    run.machine().addFrontEnd(&power);
    run.script("7 press RTRIGGER\n8 press DOWN\n10 press CIRCLE\n12 press SELECT\n");
    std::vector<std::pair<double, hh::Power>> probes;
    for (double t : {15.0, 4000.0, wake - 0.5, wake + 0.5})
        run.at(t, [&probes, t](hh::Machine &m) { probes.push_back({t, m.power()}); });
    ASSERT_EQ(run.run(), 0);
    auto calls = callsOf(run, "Vigilo");

    auto all = frames(calls);
    EXPECT_EQ(frameFrom(all, 9).timeLine(), (std::vector<std::string>{"03 : 27", "00", "PM"}));
    auto arms = armings(run);
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].alarm - arms[0].clock, 2 * (static_cast<long long>(alarmTime) - 10) - 4);
    EXPECT_EQ(power.alarmAtUs, us(wake));

    EXPECT_EQ(stick.read(kAlarmFile), "1527");
    EXPECT_FALSE(stick.exists("ms0:/seplugins/VGPoweroffSupport.new"));
    auto opens = named(calls, "sceIoOpen");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].args, (std::vector<std::string>{"ms0:/seplugins/VGPoweroffSupport.new", "1538", "511"}));
    auto renames = named(calls, "sceIoRename");
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].args, (std::vector<std::string>{"ms0:/seplugins/VGPoweroffSupport.new", kAlarmFile}));
    EXPECT_EQ(renames[0].ret, "0");

    // The program ends with the power-off; the handheld stands by until the alarm.
    auto request = named(calls, "scePowerRequestStandby");
    ASSERT_EQ(request.size(), 1u);
    EXPECT_LT(request[0].t, us(15));
    EXPECT_EQ(calls.back().call, "scePowerRequestStandby");
    EXPECT_EQ(probes, (std::vector<std::pair<double, hh::Power>>{{15.0, hh::Power::Standby},
                                                                 {4000.0, hh::Power::Standby},
                                                                 {wake - 0.5, hh::Power::Standby},
                                                                 {wake + 0.5, hh::Power::On}}));
    auto dark = power.dark();
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_LT(dark[0].first, us(15));
    EXPECT_GE(dark[0].second, us(alarmTime - 2));
    EXPECT_LT(dark[0].second, us(alarmTime));

    // A fresh boot: the plugin starts again and reads the stored alarm.
    auto after = callsOf(run, "VigiloPoweroffSupport");
    auto read = std::find_if(after.begin(), after.end(), [&](const Call &x) {
        return x.call == "sceIoOpen" && x.args.at(0) == kAlarmFile && x.t >= dark[0].second;
    });
    EXPECT_NE(read, after.end());
}
