// The headless front end's entry in the table: no window, input from a script
// and output to files. Its options (--script, --screenshot, --audio-out) are
// declared here, their values in its record (HeadlessOptions); they go beside
// the window too.
#include "frontends.hpp"
#include "headless_options.hpp"

#include "front/headless/progress_line.hpp"
#include "front/headless/sound_file.hpp"

#include <unistd.h>

namespace hh {

namespace {

std::vector<LaunchOption> headlessOptions() {
    return {
        {"script", "a file", "--script FILE",
         "timed input: lines \"AT ACTION [ARGS]\", # comments;\n"
         "AT is seconds since power-on (6.5) or since the\n"
         "previous line (+0.5); actions: down BUTTONS,\n"
         "up BUTTONS, press BUTTONS, home, power, shot FILE.png,\n"
         "quit; BUTTONS like CROSS or LTRIGGER+UP",
         [](const std::string &v, LaunchOptions &o, std::string &) {
             headlessValues(o).script = v;
             return true;
         }},
        {"screenshot", "SECONDS:FILE.png, like 9:menu.png", "--screenshot SECONDS:FILE.png",
         "save the displayed frame (repeatable)",
         [](const std::string &v, LaunchOptions &o, std::string &error) {
             auto colon = v.find(':');
             double s = 0;
             if (colon == std::string::npos || colon + 1 >= v.size()) {
                 error = "--screenshot: " + inQuotes(v) + " is not SECONDS:FILE.png, like 9:menu.png";
                 return false;
             }
             if (!parseSeconds("--screenshot", v.substr(0, colon), s, error)) return false;
             headlessValues(o).shots.emplace_back(s, v.substr(colon + 1));
             return true;
         }},
        {"audio-out", "a file ending in .wav or .flac", "--audio-out FILE.wav|FILE.flac",
         "save the mixed sound (44.1 kHz stereo 16-bit), any\n"
         "length: WAV (RF64 past 4 GiB) or FLAC",
         [](const std::string &v, LaunchOptions &o, std::string &error) {
             headlessValues(o).audioOut = v;
             if (soundFileFormat(headlessValues(o).audioOut) == SoundFormat::None) {
                 error = "--audio-out: " + v + " ends neither in .wav nor in .flac";
                 return false;
             }
             return true;
         }},
    };
}

} // namespace

FrontEndChoice headlessFrontEnd() {
    FrontEndChoice c;
    c.name = "headless";
    c.about = "no window: input from --script, output to files";
    c.options = headlessOptions();
    // Its outputs are those every run can have; on virtual time, a progress
    // line while stderr is a terminal.
    c.make = [](const LaunchOptions &o, std::string &) {
        return o.config.virtualTime ? progressLineIfTerminal(isatty(STDERR_FILENO) == 1) : nullptr;
    };
    return c;
}

} // namespace hh
