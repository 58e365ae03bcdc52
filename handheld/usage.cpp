/*
 * Prints the launcher's help and version to stdout. The help sets option rows between two fixed
 * texts, then lists the front ends and ends with what the available ones add themselves. The
 * launcher's options and those of the front ends share one printer, so their help lines up in the
 * same column.
 */
#include "usage.hpp"

#include <cstdio>
#include <filesystem>

namespace hh {

namespace {

const char *kHead = R"(
Runs the handheld with Vigilo. Options:
)";

const char *kTail = R"(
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

// An option's synopsis in a column of its own, its help beside it; a synopsis
// too long for the column has its help from the next line.
void printOptions(const std::vector<LaunchOption> &options) {
    const int kColumn = 26;
    for (const LaunchOption &o : options) {
        std::printf("  %s", o.synopsis.c_str());
        // Counts from after the two leading spaces, so help starts 28 characters in. A synopsis of
        // 24 is padded by 2; one of 25 would leave a single space, so its help moves to the next
        // line, where -2 makes the padding the full 28.
        int at = static_cast<int>(o.synopsis.size());
        if (at >= kColumn - 1) {
            std::printf("\n");
            at = -2;
        }
        std::size_t from = 0;
        // Runs at least once, so an option with empty help still ends its line. For "a\nb" it
        // prints "a", goes on from 2, finds no newline, prints "b" and stops.
        do {
            std::size_t end = o.help.find('\n', from);
            std::printf("%*s%s\n", kColumn - at, "", o.help.substr(from, end - from).c_str());
            from = end == std::string::npos ? end : end + 1;
            at = -2;
        } while (from != std::string::npos);
    }
}

} // namespace

std::string programName(const char *argv0) {
    // A path ending in "/" has an empty last part too, and falls back like a missing one.
    const std::string name = std::filesystem::path(argv0 ? argv0 : "").filename();
    return name.empty() ? "vigilo" : name;
}

int printHelp(const std::vector<FrontEndChoice> &frontEnds, const std::string &program) {
    std::printf("usage: %s [options]\n", program.c_str());
    std::fputs(kHead, stdout);
    printOptions(launcherOptions());
    // Each front end's options are taken whichever front end the run has.
    for (const FrontEndChoice &c : frontEnds)
        if (!c.options.empty()) {
            std::printf("\nOptions of the %s front end (a run in any front end takes them):\n", c.name.c_str());
            printOptions(c.options);
        }
    std::fputs(kTail, stdout);
    std::printf("\nFront ends (--frontend NAME):\n");
    for (const FrontEndChoice &c : frontEnds) {
        std::printf("  %-10s %s\n", c.name.c_str(), c.about.c_str());
        // The empty name pads the reason to stand under the description above.
        if (!c.unavailable.empty()) std::printf("  %-10s not available: %s\n", "", c.unavailable.c_str());
    }
    // Help is asked for late and just from available front ends, since it can do work: the
    // window's reads the settings file and reports its problems on stderr.
    for (const FrontEndChoice &c : frontEnds)
        if (c.unavailable.empty() && c.help) std::printf("\n%s", c.help().c_str());
    return 0;
}

int printVersion(const std::string &program) {
    std::printf("%s %s (Vigilo on the handheld for Linux)\n", program.c_str(), VIGILO_VERSION);
    return 0;
}

} // namespace hh
