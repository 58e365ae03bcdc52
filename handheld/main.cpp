// handheld: runs the handheld on Linux, with Vigilo or the system menu, in
// the front end chosen from the table in frontends.hpp.
#include "frontends.hpp"
#include "memory_stick.hpp"
#include "options.hpp"
#include "run.hpp"
#include "usage.hpp"

#include "front/headless/capture.hpp"
#include "host/machine.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    hh::LaunchOptions o;
    std::string error;
    if (!hh::parseOptions(std::vector<std::string>(argv + 1, argv + argc), o, error)) return hh::usageError(error);
    const std::vector<hh::FrontEndChoice> table = hh::frontEnds();
    if (o.action == hh::LaunchOptions::Action::Help) return hh::printHelp(table);
    if (o.action == hh::LaunchOptions::Action::Version) return hh::printVersion();
    const hh::FrontEndChoice *front = hh::chooseFrontEnd(table, o.frontend, error);
    if (!front) return hh::usageError(error);
    std::vector<hh::ScriptLine> script;
    if (std::string refused = hh::checkRun(o, front->personDriven, script); !refused.empty())
        return hh::notStarted(refused);

    hh::stopOnSignals();
    std::unique_ptr<hh::MemoryStick> stick = hh::stickForRun(o.config, front->personDriven, error);
    if (!stick) return hh::notStarted(error);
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
    } catch (const std::exception &e) { return hh::notStarted(e.what()); }
    if (!o.audioOut.empty() && !(capture = hh::SoundFileCapture::open(o.audioOut, error))) return hh::notStarted(error);
    if (capture) machine->addFrontEnd(capture.get());
    std::string unmade;
    std::unique_ptr<hh::FrontEnd> shown = front->make(o, unmade);
    if (!unmade.empty()) return hh::notStarted(unmade);
    if (shown) machine->addFrontEnd(shown.get());

    std::shared_ptr<int> shotsFailed = hh::scheduleInput(*machine, o, script);
    int status = hh::runMachine(*machine, *stick);
    const bool captured = !capture || capture->finish();
    return hh::withOutputs(status, captured && !*shotsFailed && machine->traceWritten());
}
