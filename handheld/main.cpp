// handheld: runs the handheld on Linux, with Vigilo or the system menu, in
// the front end chosen from the table in frontends.hpp.
#include "frontends.hpp"
#include "kept_alarm.hpp"
#include "memory_stick.hpp"
#include "options.hpp"
#include "paths.hpp"
#include "stick_lock.hpp"
#include "run.hpp"
#include "usage.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    hh::LaunchOptions o;
    std::string error;
    const std::vector<hh::FrontEndChoice> table = hh::frontEnds();
    if (!hh::parseOptions(std::vector<std::string>(argv + 1, argv + argc), table, o, error))
        return hh::usageError(error);
    if (o.action == hh::LaunchOptions::Action::Help) return hh::printHelp(table, hh::programName(argv[0]));
    if (o.action == hh::LaunchOptions::Action::Version) return hh::printVersion(hh::programName(argv[0]));
    const hh::FrontEndChoice *front = hh::chooseFrontEnd(table, o.frontend, error);
    if (!front) return hh::usageError(error);
    std::vector<hh::ScriptLine> script;
    if (std::string refused = hh::checkRun(o, front->personDriven, script); !refused.empty())
        return hh::notStarted(refused);

    hh::stopOnSignals();
    hh::RunParts run;
    // The window's own stick keeps its alarm across a stop that cannot ask.
    const bool keepsAlarm = front->personDriven && o.config.ms0.empty();
    if (!(run.stick = hh::stickForRun(o.config, front->personDriven, error))) {
        // A second window on the window's own stick hands over to the one
        // that runs (its window may be hidden for an alarm) and ends.
        if (pid_t holder =
                front->personDriven && o.config.ms0.empty() ? hh::showHoldersWindow(hh::userDataDir() / "ms0") : 0) {
            std::fprintf(stderr, "handheld: the window's handheld already runs (process %d); it shows its window\n",
                         static_cast<int>(holder));
            return 0;
        }
        return hh::notStarted(error);
    }
    std::fprintf(stderr, "handheld: %s\n", run.stick->describe().c_str());
    const std::filesystem::path kept = hh::standbyStateFile();
    if (keepsAlarm)
        if (std::string said = hh::resumeKeptAlarm(o.config, kept, hh::hostTimeUs()); !said.empty())
            std::fprintf(stderr, "handheld: %s\n", said.c_str());
    // After a stop: the alarm kept as a stop by a signal keeps it, said; a
    // stop for a cause of its own (the window's display gone) in one line.
    auto keep = [&](int status, const std::string &cause) {
        const std::string said = keepsAlarm ? hh::keepAlarmOnStop(*run.machine, status, kept) : "";
        if (!cause.empty() && status == hh::kStopped)
            std::fprintf(stderr, "handheld: %s: the run stops as at the session's end; %s\n", cause.c_str(),
                         !said.empty() ? said.c_str()
                         : keepsAlarm  ? "no alarm was set with the handheld off, so nothing is kept"
                                       : "nothing is kept: only the window's own memory stick keeps an alarm");
        else if (!said.empty())
            std::fprintf(stderr, "handheld: %s\n", said.c_str());
    };
    // A stop that cannot wait for the run's end ends the process here, on the
    // machine's thread, between two of its steps or as the window opens.
    hh::onStopAtOnce([&](const std::string &why) {
        if (run.machine) keep(hh::kStopped, why);
        if (run.capture) run.capture->finish();
        std::_Exit(hh::kStopped);
    });
    if (std::string unmade = hh::setUpMachine(o, *front, run); !unmade.empty()) return hh::notStarted(unmade);
    std::shared_ptr<int> shotsFailed = hh::scheduleInput(*run.machine, o, script);
    int status = hh::runMachine(*run.machine, *run.stick);
    keep(status, {});
    const bool captured = !run.capture || run.capture->finish();
    return hh::withOutputs(status, captured && !*shotsFailed && run.machine->traceWritten());
}
