#include "usage.hpp"

#include <cstdio>

namespace hh {

namespace {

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
  --frontend NAME           how the handheld is shown: window (the default)
                            or headless; see "Front ends" below
  --headless                the same as --frontend headless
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

A value may follow its option after "=" (--speed=10), and an option may be
shortened while it stays unambiguous (--spe 10). Messages go to stderr; a
headless run on virtual time shows its progress there while it is a terminal.
Scripts count vertical blanks at 59.94 Hz: a press holds for 3 of them.
F12 in the window saves a screenshot in $XDG_PICTURES_DIR/vigilo.
Exit status: 0 done, 1 an output (the sound capture, the trace or a
screenshot) could not be written, 2 not started (a bad option or script line,
a memory stick another handheld is using, or a memory stick, window, sound or
trace file that cannot be set up),
3 deadlock, livelock, guest crash or a program that called exit(), 130 stopped
by Ctrl-C, SIGTERM or SIGHUP.
)";

} // namespace

int printHelp(const std::vector<FrontEndChoice> &frontEnds) {
    std::fputs(kUsage, stdout);
    std::printf("\nFront ends (--frontend NAME):\n");
    for (const FrontEndChoice &c : frontEnds) {
        std::printf("  %-10s %s\n", c.name.c_str(), c.about.c_str());
        if (!c.unavailable.empty()) std::printf("  %-10s not available: %s\n", "", c.unavailable.c_str());
    }
    for (const FrontEndChoice &c : frontEnds)
        if (c.unavailable.empty() && !c.help.empty()) std::printf("\n%s", c.help.c_str());
    return 0;
}

int printVersion() {
    std::printf("handheld %s (Vigilo on the handheld for Linux)\n", VIGILO_VERSION);
    return 0;
}

} // namespace hh
