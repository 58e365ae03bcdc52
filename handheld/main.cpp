// handheld: runs the handheld on Linux, with Vigilo or the system menu.
#include "../platform/front/headless/capture.hpp"
#include "../platform/front/headless/script.hpp"
#include "../platform/host/machine.hpp"
#if VIGILO_WITH_SDL
#include "../platform/front/sdl/sdl_frontend.hpp"
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const char *kUsage = R"(usage: handheld [options]

Runs the handheld with Vigilo. Options:
  --ms0 DIR                 memory stick directory (default: the staged image)
  --flash0 DIR              system flash directory (default: the staged image)
  --clock "YYYY-MM-DD HH:MM:SS"
                            the real-time clock at power-on (default: now)
  --virtual                 virtual time, as fast as the CPU allows
  --speed X                 real time, X times as fast
  --headless                no window: input from --script, output to files
  --script FILE             timed input: lines "AT ACTION [ARGS]", # comments;
                            AT is seconds since power-on (6.5) or since the
                            previous line (+0.5); actions: down BUTTONS,
                            up BUTTONS, press BUTTONS, home, power, shot FILE.png,
                            quit; BUTTONS like CROSS or LTRIGGER+UP
  --until SECONDS           end the run at this virtual time since power-on
  --screenshot SECONDS:FILE.png
                            save the displayed frame (repeatable)
  --audio-out FILE.wav      save the mixed sound (44.1 kHz stereo 16-bit)
  --trace FILE              save every guest call as a JSON line
  --boot                    power on to the system menu instead of Vigilo
  --help                    this text

Exit status: 0 done, 2 bad option or script line, 3 deadlock or guest crash.
)";

// A guest that crashes takes the process with it: say so and end with status 3.
extern "C" void onCrash(int sig) {
    const char *what = sig == SIGSEGV ? "a segmentation fault"
                       : sig == SIGBUS ? "a bus error"
                       : sig == SIGFPE ? "an arithmetic fault"
                       : sig == SIGILL ? "an illegal instruction"
                                       : "an abort";
    const char *head = "handheld: a program crashed with ";
    const char *tail = "; the run ends (status 3)\n";
    [[maybe_unused]] auto a = write(2, head, std::strlen(head));
    [[maybe_unused]] auto b = write(2, what, std::strlen(what));
    [[maybe_unused]] auto c = write(2, tail, std::strlen(tail));
    _exit(3);
}

void catchCrashes() {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, onCrash);
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "handheld: %s (see handheld --help)\n", what.c_str());
    return 2;
}

bool parseClock(const std::string &s, hh::DateTime &d) {
    char tail = 0;
    int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%c", &d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second,
                        &tail);
    return n == 6 && d.year >= 1970 && d.year <= 2099 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 &&
           d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 59;
}

bool parseSeconds(const std::string &s, double &out) {
    char *end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && !*end && errno == 0 && out >= 0;
}

} // namespace

int main(int argc, char **argv) {
    hh::MachineConfig config;
    config.ms0 = VIGILO_IMAGE_MS0;
    config.flash0 = VIGILO_IMAGE_FLASH0;
    config.virtualTime = false;
    bool headless = false;
    std::string scriptFile, audioOut;
    std::vector<std::pair<double, std::string>> shots;

    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
#if VIGILO_WITH_SDL
            std::printf("\nKeys in the window:\n%s", hh::kSdlKeyHelp);
#endif
            return 0;
        } else if (a == "--ms0") {
            if (!value(v)) return usageError("--ms0 needs a directory");
            config.ms0 = v;
        } else if (a == "--flash0") {
            if (!value(v)) return usageError("--flash0 needs a directory");
            config.flash0 = v;
        } else if (a == "--clock") {
            hh::DateTime d;
            if (!value(v) || !parseClock(v, d)) return usageError("--clock needs \"YYYY-MM-DD HH:MM:SS\"");
            config.clock = d;
        } else if (a == "--virtual") {
            config.virtualTime = true;
        } else if (a == "--speed") {
            double x;
            if (!value(v) || !parseSeconds(v, x) || x <= 0) return usageError("--speed needs a factor above 0, like 2");
            config.speed = x;
            config.virtualTime = false;
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--script") {
            if (!value(scriptFile)) return usageError("--script needs a file");
        } else if (a == "--until") {
            double s;
            if (!value(v) || !parseSeconds(v, s)) return usageError("--until needs seconds, like 10");
            config.untilSeconds = s;
        } else if (a == "--screenshot") {
            auto colon = value(v) ? v.find(':') : std::string::npos;
            double s;
            if (colon == std::string::npos || !parseSeconds(v.substr(0, colon), s) || colon + 1 >= v.size())
                return usageError("--screenshot needs SECONDS:FILE.png, like 9:menu.png");
            shots.emplace_back(s, v.substr(colon + 1));
        } else if (a == "--audio-out") {
            if (!value(audioOut)) return usageError("--audio-out needs a file");
        } else if (a == "--trace") {
            if (!value(v)) return usageError("--trace needs a file");
            config.trace = v;
        } else if (a == "--boot") {
            config.launch.clear();
        } else {
            return usageError("unknown option " + a);
        }
    }

    std::vector<hh::ScriptLine> script;
    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile);
        if (!in) return usageError("cannot read the script " + scriptFile + ": " + std::strerror(errno));
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        auto parsed = hh::parseScript(text.str(), error);
        if (!parsed) {
            std::fprintf(stderr, "handheld: %s: %s\n", scriptFile.c_str(), error.c_str());
            return 2;
        }
        script = std::move(*parsed);
    }
    if (!std::filesystem::is_directory(config.ms0))
        return usageError("the memory stick " + config.ms0.string() +
                          " is not a directory (build the image with make, or give --ms0 DIR)");
    if (headless && !config.virtualTime && !config.untilSeconds && script.empty())
        std::fprintf(stderr, "handheld: headless in real time with no --until or script: stop it with Ctrl-C\n");

    std::unique_ptr<hh::Machine> machine;
    try {
        machine = std::make_unique<hh::Machine>(config);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "handheld: %s\n", e.what());
        return 2;
    }
    std::unique_ptr<hh::WavCapture> wav;
    if (!audioOut.empty()) {
        wav = std::make_unique<hh::WavCapture>(audioOut);
        if (!wav->ok()) {
            std::fprintf(stderr, "handheld: %s\n", wav->error().c_str());
            return 2;
        }
        machine->addFrontEnd(wav.get());
    }
#if VIGILO_WITH_SDL
    std::unique_ptr<hh::SdlFrontEnd> window;
    if (!headless) {
        std::string why;
        if (!hh::sdlDisplayAvailable(&why)) {
            std::fprintf(stderr,
                         "handheld: no window can be opened (%s).\n"
                         "Run without a window instead, for example:\n"
                         "  handheld --headless --virtual --until 60 --screenshot 30:vigilo.png\n"
                         "or under a virtual display: xvfb-run handheld\n",
                         why.c_str());
            return 2;
        }
        try {
            window = std::make_unique<hh::SdlFrontEnd>();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "handheld: %s\nRun without a window instead: handheld --headless --virtual --until 60\n",
                         e.what());
            return 2;
        }
        machine->addFrontEnd(window.get());
    }
#else
    if (!headless) return usageError("this build has no window; run with --headless");
#endif
    for (auto &[t, file] : shots)
        machine->at(static_cast<std::uint64_t>(t * 1e6 + 0.5), [file = file](hh::Machine &m) {
            std::string error;
            if (!m.screenshot(file, &error)) std::fprintf(stderr, "handheld: %s\n", error.c_str());
        });
    hh::scheduleScript(*machine, script);
    catchCrashes();
    int status = machine->run();
    return status;
}
