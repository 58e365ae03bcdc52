// A launched run from its start to its status: stops on signals, a crashed
// guest, the scheduled input and screenshots, and the outputs at the end.
#pragma once
#include "front/headless/capture.hpp"
#include "front/headless/script.hpp"
#include "frontends.hpp"
#include "host/machine.hpp"
#include "memory_stick.hpp"
#include "options.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hh {

// The launcher's exit statuses beside the run's own (RunOk, and RunDeadlock,
// which a guest crash shares). kOutputFailed: the sound capture, the trace or
// a screenshot could not be written. kNotStarted: a bad option or script line,
// or something they name that cannot be set up.
enum LaunchStatus { kOutputFailed = 1, kNotStarted = 2, kCrashed = RunDeadlock, kStopped = 130 };

// Says why the run cannot start; the status to end with.
int notStarted(const std::string &why);
// The same for a bad option, pointing at --help.
int usageError(const std::string &what);

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) end the run cleanly, so
// that a temporary memory stick is removed and captures are completed; a
// second one ends the process at once. SIGUSR1 shows a window hidden for an
// alarm (showAgainOnSignal). Called before any other thread starts.
void stopOnSignals();

// Stops the run as those signals do (kStopped; a run not yet started does not
// start), from any thread, the machine's too.
void stopAsOnSignal();

// A stop that cannot wait for the run to end (the window's X server gone,
// told from inside Xlib, whose caller cannot go on safely): what
// onStopAtOnce set (main: it keeps the alarm as a stop by a signal does,
// says so and ends the process with kStopped), on the caller's thread, the
// machine's. With none set, or if it returns, stopAsOnSignal().
void onStopAtOnce(std::function<void(const std::string &why)> stop);
void stopAtOnce(const std::string &why);

// What SIGUSR1 does, on the running machine's thread; while no machine runs,
// nothing. Set by the front end that can hide.
void showAgainOnSignal(std::function<void()> show);

// What a run is made of, torn down in the reverse order: the front end shown
// first, the memory stick last.
struct RunParts {
    std::unique_ptr<MemoryStick> stick;
    std::unique_ptr<SoundFileCapture> capture; // --audio-out; null: none
    std::unique_ptr<Machine> machine;
    std::unique_ptr<FrontEnd> shown;                // what the front end made; null: none
    std::vector<std::unique_ptr<FrontEnd>> besides; // what goes beside it (FrontEndChoice::besides)
};

// Makes the machine for options, with the memory stick in parts, the sound
// capture and the front end. A run that cannot be unwound ends the process
// from the watchdog's thread after completing the capture and removing a
// temporary stick. Empty when done, else why the run cannot start.
std::string setUpMachine(LaunchOptions &options, const FrontEndChoice &front, RunParts &parts);

// Schedules --screenshot and the script on the machine; the count of
// screenshots that could not be written, as the run goes.
std::shared_ptr<int> scheduleInput(Machine &machine, const LaunchOptions &options,
                                   const std::vector<ScriptLine> &script);

// Runs the machine to its end, unless a stop came first (kStopped). A guest
// that crashes ends the process with kCrashed, saying so, and leaves a
// temporary stick in place for a look.
int runMachine(Machine &machine, const MemoryStick &stick);

// The status of a run that ended with status: kOutputFailed, said on stderr,
// when it was otherwise fine but an output was not written whole.
int withOutputs(int status, bool outputsWritten);

} // namespace hh
