/*
 * Turns the command line into LaunchOptions and decides whether the run they describe can go
 * ahead. Parsing comes first and touches no files: parseOptions joins the launcher's table with
 * the front ends' options, lets getopt_long split the words, and has the matching table entry
 * store each value. checkRun follows on the filled options; it tests paths, reads the script and
 * looks for an end to the run. Failures come back as text for the user, either through an error
 * argument with a false result or as a returned string that is empty when all is well. getopt_long
 * keeps its state in globals, so two parses must not run at once.
 */
#include "options.hpp"

#include "frontends.hpp"
#include "headless_options.hpp"

#include "host/calendar.hpp"
#include "host/user_text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hh {

// glibc keeps the last part of argv[0] from the program's start.
std::string seeHelp() { return std::string(" (see ") + program_invocation_short_name + " --help)"; }

std::string inQuotes(const std::string &s) { return "\"" + printable(s) + "\""; }

// Zero passes, so a caller that needs a positive time tests for it. out may already be written
// when this returns false: use it only after true.
bool parseSeconds(const std::string &option, const std::string &s, double &out, std::string &error) {
    if (!parseDecimal(s, out) || out < 0) {
        error = option + ": " + inQuotes(s) + " is not a number of seconds (like 30 or 8.5)";
        return false;
    }
    if (out > kMaxSeconds) {
        // s can go in without quotes here, since it has parsed as a number.
        error = option + ": " + s + " seconds is more than a hundred years";
        return false;
    }
    return true;
}

// Fills d field by field before checking it, so after a false return d holds a partly read or
// impossible time.
bool parseClock(const std::string &text, DateTime &d, std::string &error) {
    // Catches one character after the seconds. "2026-12-17 22:55:00" converts 6 fields; with an x
    // or even a space behind it the count is 7, and a text cut short gives fewer than 6, so only
    // exactly 6 is accepted.
    char tail = 0;
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &d.year, &d.month, &d.day, &d.hour, &d.minute,
                        &d.second, &tail);
    if (n != 6) {
        error = "--clock: " + inQuotes(text) + " is not \"YYYY-MM-DD HH:MM:SS\"";
        return false;
    }
    static const char *months[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    auto bad = [&](const std::string &why) {
        error = "--clock: " + inQuotes(text) + " " + why;
        return false;
    };
    // Year and month are settled before the day, because daysInMonth needs both and months is
    // indexed with month - 1. For 2026-02-30 last is 28, and the message ends "has the day 30
    // (February 2026 has 28 days)".
    if (d.year < 1970 || d.year > 2099) return bad("has the year " + std::to_string(d.year) + " (1970 to 2099)");
    if (d.month < 1 || d.month > 12) return bad("has the month " + std::to_string(d.month) + " (1 to 12)");
    int last = daysInMonth(d.year, d.month);
    if (d.day < 1 || d.day > last)
        return bad("has the day " + std::to_string(d.day) + " (" + months[d.month - 1] + " " + std::to_string(d.year) +
                   " has " + std::to_string(last) + " days)");
    if (d.hour > 23) return bad("has the hour " + std::to_string(d.hour) + " (0 to 23)");
    if (d.minute > 59) return bad("has the minute " + std::to_string(d.minute) + " (0 to 59)");
    if (d.second > 59) return bad("has the second " + std::to_string(d.second) + " (0 to 59)");
    // %2d also reads a sign, so "-5" as the hour arrives as minus five and passes the upper limits
    // above. Month and day have their lower limit already.
    if (d.hour < 0 || d.minute < 0 || d.second < 0) return bad("has a negative field");
    return true;
}

// Built once and kept for the program's life, so CommandLine can hold pointers into it. The second
// field does two jobs: empty means the option takes no value, otherwise it is the wording for
// "--until needs seconds, like 30". An entry refuses its value by setting error and returning
// false.
const std::vector<LaunchOption> &launcherOptions() {
    // Each takes its value into the options; an option without one gets "".
    static const std::vector<LaunchOption> options = {
        {"ms0", "a directory", "--ms0 DIR",
         "memory stick directory, used as it is (default:\n"
         "in the window, $XDG_DATA_HOME/vigilo/ms0, kept\n"
         "between runs; headless, a fresh copy of the image,\n"
         "removed at the end)",
         [](const std::string &v, LaunchOptions &o, std::string &) {
             // Only stored here; checkFiles looks later whether the folder exists. An empty path
             // means not given, and parseOptions refuses "--ms0=" before it gets this far.
             o.config.ms0 = v;
             return true;
         }},
        {"flash0", "a directory", "--flash0 DIR", "system flash directory (default: the staged image)",
         [](const std::string &v, LaunchOptions &o, std::string &) {
             o.config.flash0 = v;
             return true;
         }},
        {"clock", "a time, like \"2026-12-17 22:55:00\"", "--clock \"YYYY-MM-DD HH:MM:SS\"",
         "the real-time clock at power-on (default: now)",
         [](const std::string &v, LaunchOptions &o, std::string &error) {
             // Parsed into a local, so a refused time leaves config.clock as it was.
             DateTime d;
             if (!parseClock(v, d, error)) return false;
             o.config.clock = d;
             return true;
         }},
        {"virtual", "", "--virtual", "virtual time, as fast as the CPU allows",
         [](const std::string &, LaunchOptions &o, std::string &) {
             o.config.virtualTime = true;
             return true;
         }},
        {"speed", "a factor, like 10", "--speed X",
         "real time, X times as fast (0.01 to 10000; not\n"
         "with --virtual)",
         [](const std::string &v, LaunchOptions &o, std::string &error) {
             double x = 0;
             // The limits are spelled out in the message and in the help text too, so a change to
             // kMinSpeed or kMaxSpeed must reach all of them.
             if (!parseDecimal(v, x) || x < kMinSpeed || x > kMaxSpeed) {
                 error = "--speed: " + inQuotes(v) + " is not a factor from 0.01 to 10000";
                 return false;
             }
             o.config.speed = x;
             return true;
         }},
        {"frontend", "a front end's name, like headless", "--frontend NAME",
         "how the handheld is shown: one of the \"Front\n"
         "ends\" below (the default: the first)",
         [](const std::string &v, LaunchOptions &o, std::string &) {
             o.frontend = v;
             return true;
         }},
        {"headless", "", "--headless", "the same as --frontend headless",
         [](const std::string &, LaunchOptions &o, std::string &) {
             // Kept as a flag instead of writing o.frontend, so that parseOptions can see a clash
             // with --frontend in whichever order the two came.
             o.headlessGiven = true;
             return true;
         }},
        {"until", "seconds, like 30", "--until SECONDS",
         "end the run at this virtual time since power-on\n"
         "(headless --virtual needs it or a quit line)",
         [](const std::string &v, LaunchOptions &o, std::string &error) {
             double s = 0;
             if (!parseSeconds("--until", v, s, error)) return false;
             // parseSeconds lets zero through. Past this point a set untilSeconds means that the
             // run has an end.
             if (s == 0) {
                 error = "--until: the run needs more than 0 seconds";
                 return false;
             }
             o.config.untilSeconds = s;
             return true;
         }},
        {"trace", "a file", "--trace FILE", "save every guest call as a JSON line",
         [](const std::string &v, LaunchOptions &o, std::string &) {
             o.config.trace = v;
             return true;
         }},
        {"boot", "", "--boot", "power on to the system menu instead of Vigilo",
         [](const std::string &, LaunchOptions &o, std::string &) {
             o.config.launch.clear();
             return true;
         }},
        {"version", "", "--version", "the version",
         [](const std::string &, LaunchOptions &o, std::string &) {
             // Parsing goes on after this: a bad word later still fails the whole line, and of
             // --version and --help the last one given wins.
             o.action = LaunchOptions::Action::Version;
             return true;
         }},
        {"help", "", "--help", "this text",
         [](const std::string &, LaunchOptions &o, std::string &) {
             o.action = LaunchOptions::Action::Help;
             return true;
         }},
    };
    return options;
}

namespace {

// getopt_long's value of the option at index in the command line's list:
// --help's is its short form, -h; the others' are past every character.
constexpr int kFirstLong = 256;

// The command line's options: the launcher's, then each front end's, as
// getopt_long takes them (its table ends in a zero entry).
struct CommandLine {
    // all[i] and table[i] describe the same option; table has one entry more, the closing one.
    std::vector<const LaunchOption *> all;
    std::vector<option> table;

    // Copies no options: all points into frontEnds, and the table's names point at the strings in
    // there, so frontEnds must outlive this object.
    explicit CommandLine(const std::vector<FrontEndChoice> &frontEnds) {
        for (const LaunchOption &o : launcherOptions()) all.push_back(&o);
        for (const FrontEndChoice &c : frontEnds)
            for (const LaunchOption &o : c.options) all.push_back(&o);
        // The value is 256 plus the index: ms0 gets 256, clock 258, until 263. help gets 'h'
        // instead, so that -h and --help come back as the same option.
        for (std::size_t i = 0; i < all.size(); i++)
            table.push_back({all[i]->name.c_str(), all[i]->value.empty() ? no_argument : required_argument, nullptr,
                             all[i]->name == "help" ? 'h' : kFirstLong + static_cast<int>(i)});
        table.push_back({nullptr, 0, nullptr, 0});
    }

    // Compares the stored values rather than subtracting kFirstLong, which would miss help. The
    // loop stops at all.size(), so the closing entry's 0 is never matched.
    const LaunchOption *find(int opt) const {
        for (std::size_t i = 0; i < all.size(); i++)
            if (table[i].val == opt) return all[i];
        return nullptr;
    }

    std::string nameOf(int opt) const {
        const LaunchOption *o = find(opt);
        return o ? "--" + o->name : "";
    }

    // What an option's value is, for "--until needs seconds, like 30".
    std::string valueOf(int opt) const {
        const LaunchOption *o = find(opt);
        return o && !o->value.empty() ? o->value : "a value";
    }

    // The long options that "--NAME" (given without its value) abbreviates.
    std::vector<std::string> abbreviated(const std::string &given) const {
        // The text between the dashes and the equals sign: "--sp=10" gives "sp", and "--sp" gives
        // the same. given must start with "--", or substr would cut into the name.
        std::string name =
            given.substr(2, given.find('=') == std::string::npos ? std::string::npos : given.find('=') - 2);
        std::vector<std::string> matches;
        for (const LaunchOption *o : all)
            if (o->name.starts_with(name)) matches.push_back("--" + o->name);
        return matches;
    }

    // Why getopt_long refused argv[index]: ret is what it returned, opt its optopt.
    std::string refused(int ret, int opt, const std::string &given) const {
        // The leading colon in the option string makes a missing value return ':' with the
        // option's value in optopt.
        if (ret == ':') return nameOf(opt) + " needs " + valueOf(opt);
        // optopt names an option here only when that option was given a value it does not take, as
        // in "--virtual=1". For help it is 'h', the same as the short form, so the dashes tell the
        // two apart.
        if (opt >= kFirstLong || (opt == 'h' && given.starts_with("--")))
            return nameOf(opt) + " takes no value: " + inQuotes(given);
        if (given.starts_with("--")) {
            std::vector<std::string> matches = abbreviated(given);
            // An unknown and an ambiguous name both arrive with optopt 0; the count of matches
            // separates them. "--v" fits at least --virtual and --version.
            if (matches.size() > 1) {
                std::string names;
                for (const std::string &m : matches) names += (names.empty() ? "" : ", ") + m;
                return "option " + inQuotes(given) + " is ambiguous: it could be " + names;
            }
            return "unknown option " + inQuotes(given);
        }
        // A short option is named from optopt, not from the word: inside a group like -xh
        // getopt_long has not yet stepped past the word, so given may be the one before it.
        return "unknown option " + inQuotes(opt ? std::string("-") + static_cast<char>(opt) : given);
    }
};

} // namespace

bool parseOptions(const std::vector<std::string> &args, LaunchOptions &o, std::string &error) {
    return parseOptions(args, frontEnds(), o, error);
}

bool parseOptions(const std::vector<std::string> &args, const std::vector<FrontEndChoice> &frontEnds, LaunchOptions &o,
                  std::string &error) {
    // Parsing starts from real time whatever the caller's config held; other fields keep their
    // values until an option changes them.
    o.config.virtualTime = false;
    const CommandLine line(frontEnds);
    // getopt_long takes the GNU forms (--speed=10 as well as --speed 10, an
    // unambiguous abbreviation) and keeps its place in globals: reset them.
    std::vector<std::string> words = args;
    // getopt_long skips the first word as the program's name, and args comes without one.
    words.insert(words.begin(), "handheld");
    // Pointers into words, which must not grow or change from here on. getopt_long may reorder the
    // pointers, but args stays untouched.
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    // In glibc 0, unlike 1, also resets the hidden position inside a word, which an earlier parse
    // that stopped midway would leave behind. opterr 0 keeps getopt_long from printing, since the
    // messages are made here.
    optind = 0;
    opterr = 0;
    for (;;) {
        int opt = getopt_long(argc, argv.data(), ":h", line.table.data(), nullptr);
        if (opt == -1) break;
        if (opt == '?' || opt == ':') {
            // A long option refused is the word getopt_long stepped past.
            error = line.refused(opt, optopt, optind > 0 && optind <= argc ? argv[optind - 1] : "");
            return false;
        }
        const std::string v = optarg ? optarg : "";
        // "--ms0=" gives a value that is there but empty. Refusing it here means that no entry
        // with a value has to handle "".
        if (optarg && v.empty()) {
            error = line.nameOf(opt) + " needs " + line.valueOf(opt);
            return false;
        }
        // Entries run in the order of the command line, so a repeated launcher option overwrites
        // its earlier value. A refusal leaves o partly filled.
        if (const LaunchOption *taken = line.find(opt); taken && !taken->take(v, o, error)) return false;
    }
    // Words that are not options end up from optind on; the first of them is reported.
    if (optind < argc) {
        error =
            "unexpected argument " + inQuotes(argv[static_cast<std::size_t>(optind)]) + ": handheld takes only options";
        return false;
    }
    // Checked once all the words are read, so the order does not matter. A speed of exactly 1
    // counts as not given.
    if (o.config.speed != 1.0 && o.config.virtualTime) {
        error = "--speed and --virtual exclude each other: --virtual runs as fast as it can";
        return false;
    }
    if (o.headlessGiven && !o.frontend.empty() && o.frontend != "headless") {
        error = "--headless and --frontend " + o.frontend + " exclude each other: --headless is --frontend headless";
        return false;
    }
    // From here on o.frontend alone says which front end is meant.
    if (o.headlessGiven) o.frontend = "headless";
    return true;
}

namespace {

// The folder a file is to be written in exists and takes files.
bool writableFolder(const std::string &option, const fs::path &file, std::string &error) {
    // A bare name like out.txt has no parent path and belongs to the current folder.
    fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = option + ": the folder " + dir.string() + " of " + file.string() + " does not exist; create it first";
        return false;
    }
    // Creating a file takes write permission on the folder and search permission to reach what is
    // in it.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        error = option + ": cannot write in the folder " + dir.string() + " (permission denied)";
        return false;
    }
    if (fs::is_directory(file, ec)) {
        error = option + ": " + file.string() + " is a folder; name a file";
        return false;
    }
    return true;
}

// An empty path passes: the option was not given and a default will be used.
bool directory(const std::string &option, const fs::path &dir, std::string &error) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return true;
    error = option + ": " + dir.string() + (fs::exists(dir, ec) ? " is not a directory" : " does not exist");
    return false;
}

} // namespace

// Stops at the first problem. The filesystem calls take ec so that an unreadable path gives false
// instead of an exception.
bool checkFiles(const LaunchOptions &o, std::string &error) {
    std::error_code ec;
    const HeadlessOptions &h = headlessValues(o);
    if (!h.script.empty()) {
        if (!fs::is_regular_file(h.script, ec)) {
            error = "--script: " + h.script.string() +
                    (fs::is_directory(h.script, ec) ? " is a folder; name a script file"
                     : fs::exists(h.script, ec)     ? " is not a regular file"
                                                    : " does not exist");
            return false;
        }
        // Opening the file is the test; the stream closes again at once, and readScript opens it
        // anew.
        if (!std::ifstream(h.script)) {
            error = "--script: cannot read " + h.script.string() + " (permission denied)";
            return false;
        }
    }
    if (!directory("--ms0", o.config.ms0, error) || !directory("--flash0", o.config.flash0, error)) return false;
    for (const auto &[t, file] : h.shots)
        if (!writableFolder("--screenshot", file, error)) return false;
    if (!h.audioOut.empty() && !writableFolder("--audio-out", h.audioOut, error)) return false;
    if (!o.config.trace.empty() && !writableFolder("--trace", o.config.trace, error)) return false;
    // Two writers on one file would leave neither whole.
    if (!h.audioOut.empty() && !o.config.trace.empty() &&
        fs::weakly_canonical(fs::absolute(h.audioOut, ec), ec) ==
            fs::weakly_canonical(fs::absolute(o.config.trace, ec), ec)) {
        // The paths are compared after links and ".." are resolved, so out/a and out/../out/a
        // count as one file. weakly_canonical also accepts a file that does not exist yet.
        error = "--audio-out and --trace both name " + h.audioOut.string() + "; give each a file of its own";
        return false;
    }
    return true;
}

// Returns the complaint, or an empty string when the run can end. A headless run in real time
// passes here; checkRun only prints a notice for it.
std::string endlessRun(const LaunchOptions &o, bool personDriven, bool scriptQuits) {
    if (personDriven || !o.config.virtualTime || o.config.untilSeconds || scriptQuits) return "";
    return "--headless --virtual needs an end: give --until SECONDS or end the script with a quit line "
           "(otherwise it would run at full speed until stopped)";
}

namespace {

// The script's lines; empty when read, else what is wrong.
std::string readScript(const fs::path &file, std::vector<ScriptLine> &out) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Catches a failed open. An empty file marks text as failed, not in, so it goes on to
    // parseScript as empty text.
    if (!in && !in.eof()) return "--script: cannot read " + file.string() + ": " + std::strerror(errno);
    std::string error;
    auto parsed = parseScript(text.str(), error);
    if (!parsed) return file.string() + ": " + error;
    // out is replaced only after the whole script has parsed.
    out = std::move(*parsed);
    return "";
}

} // namespace

// On an empty return script holds the parsed lines. Without --script it is left as passed in, and
// any lines already in it are still checked below.
std::string checkRun(const LaunchOptions &o, bool personDriven, std::vector<ScriptLine> &script) {
    std::string error;
    const HeadlessOptions &h = headlessValues(o);
    if (!checkFiles(o, error)) return error + seeHelp();
    if (!h.script.empty()) {
        // Returned without the hint to --help, since the trouble lies in the script and not in the
        // options.
        if (std::string bad = readScript(h.script, script); !bad.empty()) return bad;
    }
    bool quits = false;
    // A copy, because the script's screenshots join it for the warning at the end.
    std::vector<std::pair<double, fs::path>> shots = h.shots;
    for (const ScriptLine &line : script) {
        if (line.action == ScriptLine::Action::Quit) quits = true;
        if (line.action == ScriptLine::Action::Shot) {
            // The script's screenshots are checked as --screenshot's are.
            LaunchOptions one;
            // Options holding nothing but this screenshot, so checkFiles tests its folder alone.
            // Script times are in microseconds: 2500000 becomes 2.5 seconds.
            headlessValues(one).shots.emplace_back(line.timeUs / 1e6, line.file);
            if (!checkFiles(one, error)) return h.script.string() + " line " + std::to_string(line.line) + ": " + error;
            shots.push_back(headlessValues(one).shots.front());
        }
    }
    // Has to wait until the whole script is scanned, since a quit line anywhere in it counts as an
    // end.
    if (std::string endless = endlessRun(o, personDriven, quits); !endless.empty()) return endless + seeHelp();
    if (!personDriven && !o.config.virtualTime && !o.config.untilSeconds && !quits)
        std::fprintf(stderr, "handheld: headless in real time with no --until or quit: stop it with Ctrl-C\n");
    // Only a warning, as the run itself is still valid. With --until 30 a screenshot at 31 is
    // named, while one at exactly 30 is not.
    if (o.config.untilSeconds)
        for (const auto &[t, file] : shots)
            if (t > *o.config.untilSeconds)
                std::fprintf(stderr,
                             "handheld: warning: the screenshot %s at %g s comes after --until %g s and is not taken\n",
                             file.c_str(), t, *o.config.untilSeconds);
    return "";
}

} // namespace hh
