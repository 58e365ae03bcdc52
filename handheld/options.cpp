#include "options.hpp"

#include "front/headless/sound_file.hpp"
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

namespace {

// A value given on the command line, in quotes, every byte shown.
std::string inQuotes(const std::string &s) { return "\"" + printable(s) + "\""; }

// The time of an option in seconds: finite, not negative, at most kMaxSeconds.
bool parseTime(const std::string &option, const std::string &s, double &out, std::string &error) {
    if (!parseDecimal(s, out) || out < 0) {
        error = option + ": " + inQuotes(s) + " is not a number of seconds (like 30 or 8.5)";
        return false;
    }
    if (out > kMaxSeconds) {
        error = option + ": " + s + " seconds is more than a hundred years";
        return false;
    }
    return true;
}

} // namespace

bool parseClock(const std::string &text, DateTime &d, std::string &error) {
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
    if (d.year < 1970 || d.year > 2099) return bad("has the year " + std::to_string(d.year) + " (1970 to 2099)");
    if (d.month < 1 || d.month > 12) return bad("has the month " + std::to_string(d.month) + " (1 to 12)");
    int last = daysInMonth(d.year, d.month);
    if (d.day < 1 || d.day > last)
        return bad("has the day " + std::to_string(d.day) + " (" + months[d.month - 1] + " " + std::to_string(d.year) +
                   " has " + std::to_string(last) + " days)");
    if (d.hour > 23) return bad("has the hour " + std::to_string(d.hour) + " (0 to 23)");
    if (d.minute > 59) return bad("has the minute " + std::to_string(d.minute) + " (0 to 59)");
    if (d.second > 59) return bad("has the second " + std::to_string(d.second) + " (0 to 59)");
    if (d.hour < 0 || d.minute < 0 || d.second < 0) return bad("has a negative field");
    return true;
}

namespace {

// The long options, each with a value of its own (a short one for --help).
enum Opt {
    kHelp = 'h',
    kVersion = 256,
    kMs0,
    kFlash0,
    kClock,
    kVirtual,
    kSpeed,
    kFrontend,
    kHeadless,
    kScript,
    kUntil,
    kScreenshot,
    kAudioOut,
    kTrace,
    kBoot,
};

const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"ms0", required_argument, nullptr, kMs0},
    {"flash0", required_argument, nullptr, kFlash0},
    {"clock", required_argument, nullptr, kClock},
    {"virtual", no_argument, nullptr, kVirtual},
    {"speed", required_argument, nullptr, kSpeed},
    {"frontend", required_argument, nullptr, kFrontend},
    {"headless", no_argument, nullptr, kHeadless},
    {"script", required_argument, nullptr, kScript},
    {"until", required_argument, nullptr, kUntil},
    {"screenshot", required_argument, nullptr, kScreenshot},
    {"audio-out", required_argument, nullptr, kAudioOut},
    {"trace", required_argument, nullptr, kTrace},
    {"boot", no_argument, nullptr, kBoot},
    {nullptr, 0, nullptr, 0},
};

// What an option's value is, for "--until needs seconds, like 30".
const char *valueOf(int opt) {
    switch (opt) {
    case kMs0:
    case kFlash0: return "a directory";
    case kClock: return "a time, like \"2026-12-17 22:55:00\"";
    case kSpeed: return "a factor, like 10";
    case kFrontend: return "a front end's name, like headless";
    case kScript:
    case kTrace: return "a file";
    case kUntil: return "seconds, like 30";
    case kScreenshot: return "SECONDS:FILE.png, like 9:menu.png";
    case kAudioOut: return "a file ending in .wav or .flac";
    default: return "a value";
    }
}

std::string nameOf(int opt) {
    if (opt == kHelp) return "--help";
    for (const option &o : kLongOptions)
        if (o.name && o.val == opt) return std::string("--") + o.name;
    return "";
}

// The long options that "--NAME" (given without its value) abbreviates.
std::vector<std::string> abbreviated(const std::string &given) {
    std::string name = given.substr(2, given.find('=') == std::string::npos ? std::string::npos : given.find('=') - 2);
    std::vector<std::string> matches;
    for (const option &o : kLongOptions)
        if (o.name && std::string(o.name).starts_with(name)) matches.push_back(std::string("--") + o.name);
    return matches;
}

// Why getopt_long refused argv[index]: ret is what it returned, opt its optopt.
std::string refused(int ret, int opt, const std::string &given) {
    if (ret == ':') return nameOf(opt) + " needs " + valueOf(opt);
    if (opt >= kVersion || (opt == kHelp && given.starts_with("--")))
        return nameOf(opt) + " takes no value: " + inQuotes(given);
    if (given.starts_with("--")) {
        std::vector<std::string> matches = abbreviated(given);
        if (matches.size() > 1) {
            std::string names;
            for (const std::string &m : matches) names += (names.empty() ? "" : ", ") + m;
            return "option " + inQuotes(given) + " is ambiguous: it could be " + names;
        }
        return "unknown option " + inQuotes(given);
    }
    return "unknown option " + inQuotes(opt ? std::string("-") + static_cast<char>(opt) : given);
}

} // namespace

bool parseOptions(const std::vector<std::string> &args, LaunchOptions &o, std::string &error) {
    o.config.virtualTime = false;
    bool headless = false;
    // getopt_long takes the GNU forms (--speed=10 as well as --speed 10, an
    // unambiguous abbreviation) and keeps its place in globals: reset them.
    std::vector<std::string> words = args;
    words.insert(words.begin(), "handheld");
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    optind = 0;
    opterr = 0;
    for (;;) {
        int opt = getopt_long(argc, argv.data(), ":h", kLongOptions, nullptr);
        if (opt == -1) break;
        if (opt == '?' || opt == ':') {
            // A long option refused is the word getopt_long stepped past.
            error = refused(opt, optopt, optind > 0 && optind <= argc ? argv[optind - 1] : "");
            return false;
        }
        const std::string v = optarg ? optarg : "";
        if (optarg && v.empty()) {
            error = nameOf(opt) + " needs " + valueOf(opt);
            return false;
        }
        switch (opt) {
        case kHelp: o.action = LaunchOptions::Action::Help; break;
        case kVersion: o.action = LaunchOptions::Action::Version; break;
        case kMs0: o.config.ms0 = v; break;
        case kFlash0: o.config.flash0 = v; break;
        case kClock: {
            DateTime d;
            if (!parseClock(v, d, error)) return false;
            o.config.clock = d;
            break;
        }
        case kVirtual: o.config.virtualTime = true; break;
        case kSpeed: {
            double x = 0;
            if (!parseDecimal(v, x) || x < kMinSpeed || x > kMaxSpeed) {
                error = "--speed: " + inQuotes(v) + " is not a factor from 0.01 to 10000";
                return false;
            }
            o.config.speed = x;
            break;
        }
        case kFrontend: o.frontend = v; break;
        case kHeadless: headless = true; break;
        case kScript: o.script = v; break;
        case kUntil: {
            double s = 0;
            if (!parseTime("--until", v, s, error)) return false;
            if (s == 0) {
                error = "--until: the run needs more than 0 seconds";
                return false;
            }
            o.config.untilSeconds = s;
            break;
        }
        case kScreenshot: {
            auto colon = v.find(':');
            double s = 0;
            if (colon == std::string::npos || colon + 1 >= v.size()) {
                error = "--screenshot: " + inQuotes(v) + " is not SECONDS:FILE.png, like 9:menu.png";
                return false;
            }
            if (!parseTime("--screenshot", v.substr(0, colon), s, error)) return false;
            o.shots.emplace_back(s, v.substr(colon + 1));
            break;
        }
        case kAudioOut:
            o.audioOut = v;
            if (soundFileFormat(o.audioOut) == SoundFormat::None) {
                error = "--audio-out: " + v + " ends neither in .wav nor in .flac";
                return false;
            }
            break;
        case kTrace: o.config.trace = v; break;
        case kBoot: o.config.launch.clear(); break;
        default: break;
        }
    }
    if (optind < argc) {
        error =
            "unexpected argument " + inQuotes(argv[static_cast<std::size_t>(optind)]) + ": handheld takes only options";
        return false;
    }
    if (o.config.speed != 1.0 && o.config.virtualTime) {
        error = "--speed and --virtual exclude each other: --virtual runs as fast as it can";
        return false;
    }
    if (headless && !o.frontend.empty() && o.frontend != "headless") {
        error = "--headless and --frontend " + o.frontend + " exclude each other: --headless is --frontend headless";
        return false;
    }
    if (headless) o.frontend = "headless";
    return true;
}

namespace {

// The folder a file is to be written in exists and takes files.
bool writableFolder(const std::string &option, const fs::path &file, std::string &error) {
    fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = option + ": the folder " + dir.string() + " of " + file.string() + " does not exist; create it first";
        return false;
    }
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

bool directory(const std::string &option, const fs::path &dir, std::string &error) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return true;
    error = option + ": " + dir.string() + (fs::exists(dir, ec) ? " is not a directory" : " does not exist");
    return false;
}

} // namespace

bool checkFiles(const LaunchOptions &o, std::string &error) {
    std::error_code ec;
    if (!o.script.empty()) {
        if (!fs::is_regular_file(o.script, ec)) {
            error = "--script: " + o.script.string() +
                    (fs::is_directory(o.script, ec) ? " is a folder; name a script file"
                     : fs::exists(o.script, ec)     ? " is not a regular file"
                                                    : " does not exist");
            return false;
        }
        if (!std::ifstream(o.script)) {
            error = "--script: cannot read " + o.script.string() + " (permission denied)";
            return false;
        }
    }
    if (!directory("--ms0", o.config.ms0, error) || !directory("--flash0", o.config.flash0, error)) return false;
    for (const auto &[t, file] : o.shots)
        if (!writableFolder("--screenshot", file, error)) return false;
    if (!o.audioOut.empty() && !writableFolder("--audio-out", o.audioOut, error)) return false;
    if (!o.config.trace.empty() && !writableFolder("--trace", o.config.trace, error)) return false;
    // Two writers on one file would leave neither whole.
    if (!o.audioOut.empty() && !o.config.trace.empty() &&
        fs::weakly_canonical(fs::absolute(o.audioOut, ec), ec) ==
            fs::weakly_canonical(fs::absolute(o.config.trace, ec), ec)) {
        error = "--audio-out and --trace both name " + o.audioOut.string() + "; give each a file of its own";
        return false;
    }
    return true;
}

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
    if (!in && !in.eof()) return "--script: cannot read " + file.string() + ": " + std::strerror(errno);
    std::string error;
    auto parsed = parseScript(text.str(), error);
    if (!parsed) return file.string() + ": " + error;
    out = std::move(*parsed);
    return "";
}

} // namespace

std::string checkRun(const LaunchOptions &o, bool personDriven, std::vector<ScriptLine> &script) {
    std::string error;
    if (!checkFiles(o, error)) return error + kSeeHelp;
    if (!o.script.empty()) {
        if (std::string bad = readScript(o.script, script); !bad.empty()) return bad;
    }
    bool quits = false;
    std::vector<std::pair<double, fs::path>> shots = o.shots;
    for (const ScriptLine &line : script) {
        if (line.action == ScriptLine::Action::Quit) quits = true;
        if (line.action == ScriptLine::Action::Shot) {
            // The script's screenshots are checked as --screenshot's are.
            LaunchOptions one;
            one.shots.emplace_back(line.timeUs / 1e6, line.file);
            if (!checkFiles(one, error)) return o.script.string() + " line " + std::to_string(line.line) + ": " + error;
            shots.push_back(one.shots.front());
        }
    }
    if (std::string endless = endlessRun(o, personDriven, quits); !endless.empty()) return endless + kSeeHelp;
    if (!personDriven && !o.config.virtualTime && !o.config.untilSeconds && !quits)
        std::fprintf(stderr, "handheld: headless in real time with no --until or quit: stop it with Ctrl-C\n");
    if (o.config.untilSeconds)
        for (const auto &[t, file] : shots)
            if (t > *o.config.untilSeconds)
                std::fprintf(stderr,
                             "handheld: warning: the screenshot %s at %g s comes after --until %g s and is not taken\n",
                             file.c_str(), t, *o.config.untilSeconds);
    return "";
}

} // namespace hh
