// handheld: runs the handheld on Linux, with Vigilo or the system menu.
#include "memory_stick.hpp"
#include "options.hpp"
#include "paths.hpp"

#include "front/headless/capture.hpp"
#include "front/headless/script.hpp"
#include "host/crash_signals.hpp"
#include "host/machine.hpp"
#if VIGILO_WITH_SDL
#include "front/sdl/sdl_frontend.hpp"
#include "window_icon.hpp"
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The window's X11 class and Wayland app id: the desktop entry's name and its
// StartupWMClass, so that the desktop puts the window under its entry.
[[maybe_unused]] const char *const kAppId = "vigilo-handheld";

const char *kUsage = R"(usage: handheld [options]

Runs the handheld with Vigilo. Options:
  --ms0 DIR                 memory stick directory, used as it is (default:
                            in the window, $XDG_DATA_HOME/vigilo/ms0, kept
                            between runs; headless, a fresh copy of the image,
                            removed at the end)
  --flash0 DIR              system flash directory (default: the staged image)
  --clock "YYYY-MM-DD HH:MM:SS"
                            the real-time clock at power-on (default: now)
  --virtual                 virtual time, as fast as the CPU allows
  --speed X                 real time, X times as fast (0.01 to 10000; not
                            with --virtual)
  --headless                no window: input from --script, output to files
  --script FILE             timed input: lines "AT ACTION [ARGS]", # comments;
                            AT is seconds since power-on (6.5) or since the
                            previous line (+0.5); actions: down BUTTONS,
                            up BUTTONS, press BUTTONS, home, power, shot FILE.png,
                            quit; BUTTONS like CROSS or LTRIGGER+UP
  --until SECONDS           end the run at this virtual time since power-on
                            (headless --virtual needs it or a quit line)
  --screenshot SECONDS:FILE.png
                            save the displayed frame (repeatable)
  --audio-out FILE.wav|FILE.flac
                            save the mixed sound (44.1 kHz stereo 16-bit), any
                            length: WAV (RF64 past 4 GiB) or FLAC
  --trace FILE              save every guest call as a JSON line
  --boot                    power on to the system menu instead of Vigilo
  --version                 the version
  --help                    this text

Scripts count vertical blanks at 59.94 Hz: a press holds for 3 of them.
F12 in the window saves a screenshot in $XDG_PICTURES_DIR/vigilo.
Exit status: 0 done, 1 an output (the sound capture, the trace or a
screenshot) could not be written, 2 not started (a bad option or script line,
or a memory stick, window, sound or trace file that cannot be set up),
3 deadlock, livelock, guest crash or a program that called exit(), 130 stopped
by Ctrl-C, SIGTERM or SIGHUP.
)";

// The launcher's exit statuses beside the run's own (hh::RunOk, and
// hh::RunDeadlock, which a guest crash shares). kOutputFailed: the sound
// capture, the trace or a screenshot could not be written. kNotStarted: a bad
// option or script line, or something they name that cannot be set up.
enum LaunchStatus { kOutputFailed = 1, kNotStarted = 2, kCrashed = hh::RunDeadlock, kStopped = 130 };

// A guest that crashes takes the process with it: say so and end with status 3.
// A temporary memory stick stays, for a look at what the run left on it.
char gStickLeft[1024];

extern "C" void onCrash(int sig) {
    const char *what = sig == SIGSEGV  ? "a segmentation fault"
                       : sig == SIGBUS ? "a bus error"
                       : sig == SIGFPE ? "an arithmetic fault"
                       : sig == SIGILL ? "an illegal instruction"
                                       : "an abort";
    auto say = [](const char *text) { [[maybe_unused]] auto n = write(2, text, std::strlen(text)); };
    say("handheld: a program crashed with ");
    say(what);
    say("; the run ends (status 3)\n");
    if (gStickLeft[0]) {
        say("handheld: the temporary memory stick stays in ");
        say(gStickLeft);
        say("\n");
    }
    _exit(kCrashed);
}

void catchCrashes(const hh::MemoryStick &stick) {
    if (stick.isTemporary()) std::snprintf(gStickLeft, sizeof gStickLeft, "%s", stick.dir().c_str());
    hh::onCrashSignals(onCrash);
}

// Says why the run cannot start; the status to end with.
int notStarted(const std::string &why) {
    std::fprintf(stderr, "handheld: %s\n", why.c_str());
    return kNotStarted;
}

int usageError(const std::string &what) { return notStarted(what + " (see handheld --help)"); }

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) end the run cleanly, so
// that a temporary memory stick is removed and captures are completed; a
// second one ends the process at once.
std::mutex gRunning;
hh::Machine *gMachine = nullptr; // the running machine, under gRunning
bool gStopped = false;           // a stop came before it ran

void stopOnSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr); // every later thread inherits it
    std::thread([set] {
        for (int count = 0;; count++) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (count > 0) _exit(kStopped);
            std::lock_guard<std::mutex> g(gRunning);
            gStopped = true;
            if (gMachine) gMachine->quit(kStopped);
        }
    }).detach();
}

std::optional<std::string> readScript(const std::filesystem::path &file, std::vector<hh::ScriptLine> &out) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return "--script: cannot read " + file.string() + ": " + std::strerror(errno);
    std::string error;
    auto parsed = hh::parseScript(text.str(), error);
    if (!parsed) return file.string() + ": " + error;
    out = std::move(*parsed);
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
    hh::LaunchOptions o;
    std::string error;
    if (!hh::parseOptions(std::vector<std::string>(argv + 1, argv + argc), o, error)) return usageError(error);
    if (o.action == hh::LaunchOptions::Action::Help) {
        std::fputs(kUsage, stdout);
#if VIGILO_WITH_SDL
        std::printf("\nKeys in the window:\n%s", hh::kSdlKeyHelp);
#endif
        return 0;
    }
    if (o.action == hh::LaunchOptions::Action::Version) {
        std::printf("handheld %s (Vigilo on the handheld for Linux)\n", VIGILO_VERSION);
        return 0;
    }
#if !VIGILO_WITH_SDL
    if (!o.headless) return usageError("this build has no window; run with --headless");
#endif
    if (!hh::checkFiles(o, error)) return usageError(error);

    std::vector<hh::ScriptLine> script;
    if (!o.script.empty()) {
        if (auto bad = readScript(o.script, script)) return notStarted(*bad);
    }
    bool quits = false;
    std::vector<std::pair<double, std::filesystem::path>> shots = o.shots;
    for (const hh::ScriptLine &line : script) {
        if (line.action == hh::ScriptLine::Action::Quit) quits = true;
        if (line.action == hh::ScriptLine::Action::Shot) {
            hh::LaunchOptions one;
            one.shots.emplace_back(line.timeUs / 1e6, line.file);
            if (!hh::checkFiles(one, error))
                return notStarted(o.script.string() + " line " + std::to_string(line.line) + ": " + error);
            shots.push_back(one.shots.front());
        }
    }
    std::string endless = hh::endlessRun(o, quits);
    if (!endless.empty()) return usageError(endless);
    if (o.headless && !o.config.virtualTime && !o.config.untilSeconds && !quits)
        std::fprintf(stderr, "handheld: headless in real time with no --until or quit: stop it with Ctrl-C\n");
    if (o.config.untilSeconds)
        for (const auto &[t, file] : shots)
            if (t > *o.config.untilSeconds)
                std::fprintf(stderr,
                             "handheld: warning: the screenshot %s at %g s comes after --until %g s and is not taken\n",
                             file.c_str(), t, *o.config.untilSeconds);

    stopOnSignals();
    hh::Image image = hh::findImage();
    if (o.config.flash0.empty()) o.config.flash0 = image.flash0;
    std::unique_ptr<hh::MemoryStick> stick;
    if (!o.config.ms0.empty())
        stick = hh::MemoryStick::given(o.config.ms0);
    else if (o.headless)
        stick = hh::MemoryStick::temporary(image.ms0, error);
    else
        stick = hh::MemoryStick::persistent(image.ms0, hh::userDataDir() / "ms0", error);
    if (!stick) return notStarted(error);
    o.config.ms0 = stick->dir();
    std::fprintf(stderr, "handheld: %s\n", stick->describe().c_str());

    // A run that cannot be unwound (a program spinning in its own code, or
    // keeping a stop from being taken) ends the process from the watchdog's
    // thread: the sound capture is completed and a temporary stick removed first.
    std::unique_ptr<hh::SoundFileCapture> capture;
    o.config.onHardStop = [&capture, &stick](int) {
        if (capture) capture->finish();
        stick.reset();
    };
    std::unique_ptr<hh::Machine> machine;
    try {
        machine = std::make_unique<hh::Machine>(o.config);
    } catch (const std::exception &e) { return notStarted(e.what()); }
    if (!o.audioOut.empty()) {
        auto writer = hh::openSoundFile(o.audioOut, error);
        if (!writer) return notStarted(error);
        capture = std::make_unique<hh::SoundFileCapture>(std::move(writer));
        machine->addFrontEnd(capture.get());
    }
#if VIGILO_WITH_SDL
    std::unique_ptr<hh::SdlFrontEnd> window;
    if (!o.headless) {
        try {
            hh::SdlOptions options;
            options.screenshotDir = hh::screenshotDir();
            options.appId = kAppId;
            options.iconPng = hh::kWindowIconPng;
            window = std::make_unique<hh::SdlFrontEnd>(options);
        } catch (const hh::SdlNoDisplay &e) {
            std::fprintf(stderr,
                         "handheld: no window can be opened: %s.\n"
                         "Run without a window instead, for example:\n"
                         "  handheld --headless --virtual --until 60 --screenshot 30:vigilo.png\n"
                         "or under a virtual display: xvfb-run handheld\n",
                         e.what());
            return kNotStarted;
        } catch (const std::exception &e) {
            std::fprintf(stderr,
                         "handheld: %s\nRun without a window instead: handheld --headless --virtual --until 60\n",
                         e.what());
            return kNotStarted;
        }
        machine->addFrontEnd(window.get());
    }
#endif
    auto shotsFailed = std::make_shared<int>(0);
    for (auto &[t, file] : o.shots)
        hh::scheduleScreenshot(*machine, static_cast<std::uint64_t>(t * 1e6 + 0.5), file, shotsFailed);
    hh::scheduleScript(*machine, script, shotsFailed);
    catchCrashes(*stick);
    {
        std::lock_guard<std::mutex> g(gRunning);
        if (gStopped) return kStopped;
        gMachine = machine.get();
    }
    int status = machine->run();
    {
        std::lock_guard<std::mutex> g(gRunning);
        gMachine = nullptr;
    }
    // Each output that failed was said as it failed, with its file and why.
    const bool captureFailed = capture && !capture->finish();
    if ((captureFailed || *shotsFailed || !machine->traceWritten()) && status == hh::RunOk) {
        std::fprintf(stderr, "handheld: an output could not be written (see above); the run ends with status 1. "
                             "Free space on its disk or name a file that can be written\n");
        status = kOutputFailed;
    }
    return status;
}
