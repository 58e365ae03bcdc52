// The launcher's command line: parsed strictly, then checked against the file
// system before anything runs, so that a bad option ends the run with status 2
// at once rather than part way through a night. The launcher's own options
// are here; each front end declares its own in its entry (frontends.hpp),
// with a record of its own for their values (front_end_values.hpp), and the
// parser, --help and the manual take them from there.
#pragma once
#include "front/headless/script.hpp"
#include "front_end_values.hpp"
#include "host/machine.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hh {

struct LaunchOptions {
    enum class Action { Run, Help, Version } action = Action::Run;
    MachineConfig config;       // ms0 and flash0 stay empty unless given
    std::string frontend;       // --frontend NAME (or --headless); empty: the default
    bool headlessGiven = false; // --headless
    FrontEndValues frontEnds;   // the values of each front end's options, in the entry's own record
};

// One option of the command line: the launcher's own (launcherOptions) or a
// front end's (FrontEndChoice::options).
struct LaunchOption {
    std::string name;     // without "--"
    std::string value;    // what it takes, for "--until needs seconds, like 30"; empty: no value
    std::string synopsis; // how --help shows it: "--until SECONDS"
    std::string help;     // what --help says of it, its lines joined by '\n'
    // Takes the value given (empty for an option without one); false with
    // the reason in error.
    std::function<bool(const std::string &value, LaunchOptions &options, std::string &error)> take;
};

// The launcher's own options, in the order --help lists them.
const std::vector<LaunchOption> &launcherOptions();

// What a message about a bad option ends with: " (see vigilo --help)", the
// program named as it was run.
std::string seeHelp();

// The longest run --until takes, and the range of --speed.
constexpr double kMaxSeconds = 100.0 * 366 * 24 * 3600;
constexpr double kMinSpeed = 0.01, kMaxSpeed = 10000;

struct FrontEndChoice;

// Parses the arguments after the program's name: the launcher's options and
// those of every front end in table. False with the reason in error
// ("--clock: 2026-02-30 has no day 30 ...") on the first bad one.
bool parseOptions(const std::vector<std::string> &args, const std::vector<FrontEndChoice> &table, LaunchOptions &out,
                  std::string &error);
// The same with the launcher's table (frontEnds()).
bool parseOptions(const std::vector<std::string> &args, LaunchOptions &out, std::string &error);

// "YYYY-MM-DD HH:MM:SS" with every field in its range (days by month and leap
// year); false with the field that is wrong in error.
bool parseClock(const std::string &text, DateTime &out, std::string &error);

// The time an option gives in seconds: finite, not negative, at most
// kMaxSeconds. False with the reason, naming option, in error.
bool parseSeconds(const std::string &option, const std::string &text, double &out, std::string &error);

// A value given on the command line, in quotes, every byte shown.
std::string inQuotes(const std::string &s);

// Checks what the options name on disk: the script is a readable file, the
// memory stick and flash are directories, the folders of screenshots and the
// capture exist and take files. False with the reason in error.
bool checkFiles(const LaunchOptions &options, std::string &error);

// Whether the run has an end: a run no person drives (headless), on virtual
// time, with no --until and no quit in its script would spin at full speed for
// ever. Empty when it has one, else the message that refuses it.
std::string endlessRun(const LaunchOptions &options, bool personDriven, bool scriptQuits);

// Everything checked before a run starts: the files the options name, the
// script (read into script) and the folders of its screenshots, an end for a
// run that needs one (see endlessRun). Warns on stderr of a run with no end
// in sight and of screenshots after --until. Empty when the run can start,
// else the message that refuses it.
std::string checkRun(const LaunchOptions &options, bool personDriven, std::vector<ScriptLine> &script);

} // namespace hh
