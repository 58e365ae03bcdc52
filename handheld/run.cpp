/*
 * Carries a run from signal setup to its exit status. stopOnSignals starts a thread that turns
 * signals into calls on the machine; setUpMachine fills RunParts, scheduleInput queues the
 * screenshots and script, runMachine publishes the machine while it runs, and withOutputs settles
 * the status. The signal thread and the machine's thread meet in gMachine, gStopped and
 * gShowAgain, which gRunning guards.
 */
#include "run.hpp"

#include "headless_options.hpp"

#include "host/crash_signals.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace hh {

namespace {

// A guest that crashes takes the process with it: say so and end with status 3.
// A temporary memory stick stays, for a look at what the run left on it.
char gStickLeft[1024];

// Writes straight to descriptor 2 and leaves by _exit: the crash may have interrupted code that
// holds a stdio lock, and no destructor may run, or the temporary stick would be removed.
extern "C" void onCrash(int sig) {
    const char *what = crashSignalName(sig);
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

void catchCrashes(const MemoryStick &stick) {
    // The path is copied into a fixed buffer now, so that the handler needs no allocation and no
    // live MemoryStick.
    if (stick.isTemporary()) std::snprintf(gStickLeft, sizeof gStickLeft, "%s", stick.dir().c_str());
    onCrashSignals(onCrash);
}

std::mutex gRunning;
Machine *gMachine = nullptr;                          // the running machine, under gRunning
bool gStopped = false;                                // a stop came before it ran
std::function<void()> gShowAgain;                     // SIGUSR1's action, on the machine's thread
std::function<void(const std::string &)> gStopAtOnce; // set before the machine's thread calls it

} // namespace

int notStarted(const std::string &why) {
    std::fprintf(stderr, "handheld: %s\n", why.c_str());
    return kNotStarted;
}

int usageError(const std::string &what) { return notStarted(what + seeHelp()); }

void stopOnSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr); // every later thread inherits it
    // The signals are blocked in every thread, so they stay pending until sigwait takes them here.
    // This is ordinary thread code, not a handler, and may therefore lock mutexes and post to the
    // machine.
    std::thread([set] {
        for (int count = 0;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == SIGUSR1) {
                std::lock_guard<std::mutex> g(gRunning);
                // The action is copied into the posted call, so it runs on the machine's thread
                // without holding gRunning.
                if (gMachine && gShowAgain) gMachine->post([show = gShowAgain](Machine &) { show(); });
                continue;
            }
            // Only stop signals reach this count, as SIGUSR1 has already continued. The first asks
            // the machine to quit; the second ends the process without unwinding.
            if (count++ > 0) _exit(kStopped);
            stopAsOnSignal();
        }
    }).detach();
}

void stopAsOnSignal() {
    std::lock_guard<std::mutex> g(gRunning);
    gStopped = true;
    if (gMachine) gMachine->quit(kStopped);
}

void onStopAtOnce(std::function<void(const std::string &why)> stop) { gStopAtOnce = std::move(stop); }

void stopAtOnce(const std::string &why) {
    if (gStopAtOnce) gStopAtOnce(why);
    stopAsOnSignal();
}

void showAgainOnSignal(std::function<void()> show) {
    std::lock_guard<std::mutex> g(gRunning);
    gShowAgain = std::move(show);
}

std::string setUpMachine(LaunchOptions &o, const FrontEndChoice &front, RunParts &parts) {
    // The callback keeps a reference to parts, so parts must outlive the machine. The capture is
    // finished before the stick is reset, since this path ends the process and no destructors will
    // do it later.
    o.config.onHardStop = [&parts](int) {
        if (parts.capture) parts.capture->finish();
        parts.stick.reset();
    };
    try {
        parts.machine = std::make_unique<Machine>(o.config);
    } catch (const std::exception &e) { return e.what(); }
    std::string error;
    // The headless front end's outputs go beside every front end.
    if (const std::filesystem::path &audioOut = headlessValues(o).audioOut; !audioOut.empty()) {
        if (!(parts.capture = SoundFileCapture::open(audioOut, error))) return error;
        parts.machine->addFrontEnd(parts.capture.get());
    }
    std::string unmade;
    // A null front end with an empty reason is valid: the run then simply shows nothing. Only a
    // non-empty unmade refuses the run.
    parts.shown = front.make(o, unmade);
    if (!unmade.empty()) return unmade;
    if (parts.shown) parts.machine->addFrontEnd(parts.shown.get());
    if (front.besides) parts.besides = front.besides();
    for (auto &beside : parts.besides)
        if (beside) parts.machine->addFrontEnd(beside.get());
    return "";
}

std::shared_ptr<int> scheduleInput(Machine &machine, const LaunchOptions &o, const std::vector<ScriptLine> &script) {
    // The count is shared because the screenshots are taken during the run, long after this
    // function has returned.
    auto shotsFailed = std::make_shared<int>(0);
    for (auto &[t, file] : headlessValues(o).shots)
        scheduleScreenshot(machine, static_cast<std::uint64_t>(t * 1e6 + 0.5), file, shotsFailed);
    scheduleScript(machine, script, shotsFailed);
    return shotsFailed;
}

int runMachine(Machine &machine, const MemoryStick &stick) {
    catchCrashes(stick);
    {
        // Testing gStopped and publishing the machine under one lock leaves no gap: a stop arrives
        // either before, and is seen here, or after, and finds gMachine to quit.
        std::lock_guard<std::mutex> g(gRunning);
        if (gStopped) return kStopped;
        gMachine = &machine;
    }
    int status = machine.run();
    // Cleared under the lock, so the signal thread cannot use the machine once this function has
    // returned.
    std::lock_guard<std::mutex> g(gRunning);
    gMachine = nullptr;
    return status;
}

int withOutputs(int status, bool outputsWritten) {
    // Each output that failed was said as it failed, with its file and why.
    if (outputsWritten || status != RunOk) return status;
    std::fprintf(stderr, "handheld: an output could not be written (see above); the run ends with status 1. "
                         "Free space on its disk or name a file that can be written\n");
    return kOutputFailed;
}

} // namespace hh
