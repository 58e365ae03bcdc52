// The launcher's front ends, as a table: each has a name for --frontend, says
// whether this build has it (and if not, why), declares its options and makes
// itself for a run. A new front end is one more entry, in a file of its own.
#pragma once
#include "host/frontend.hpp"
#include "options.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hh {

struct FrontEndChoice {
    std::string name;        // what --frontend takes
    std::string about;       // one line for --help
    std::string unavailable; // empty when this build has it; else why not, and what to run instead
    // A person drives it and ends the run: the memory stick persists in the
    // user's data folder. Otherwise each run gets a fresh copy of the image,
    // and a run on virtual time needs an end (--until or a quit line).
    bool personDriven = false;
    // More for --help (the window's keys as the user's settings file has
    // them), made when --help asks; null: none.
    std::function<std::string()> help;
    // Its options, taken on every run's command line (whichever front end it
    // chooses) and listed under its name in --help. They keep their values in
    // a record of the entry's own type, LaunchOptions::frontEnds.of<Type>(),
    // where its maker reads them.
    std::vector<LaunchOption> options;
    // Makes the front end for a run. Null with error empty: the run needs
    // none beyond the outputs every run has (screenshots, sound capture,
    // trace). Null with error set: it cannot be set up; error says why and
    // what to do.
    std::function<std::unique_ptr<FrontEnd>(const LaunchOptions &, std::string &error)> make;
    // Makes the front ends that go beside it in a run (the desktop's beside the
    // window); null: none. Each says on stderr what it cannot do; none stops the run.
    std::function<std::vector<std::unique_ptr<FrontEnd>>()> besides;
};

// The launcher's front ends, the default (the one an empty name picks) first.
std::vector<FrontEndChoice> frontEnds();

// The entries, one per file. window_frontend.cpp in a build with SDL,
// no_window_frontend.cpp (unavailable, saying why) in one without;
// headless_frontend.cpp.
FrontEndChoice windowFrontEnd();
FrontEndChoice headlessFrontEnd();

// What the desktop is told (notifications of a ringing alarm, the login
// manager's inhibitors while one is set), keyOf naming the window's key for a
// button: desktop_frontend.cpp; null in a build without libsystemd
// (no_desktop_frontend.cpp). *tell is set to show a plain notification
// through it, and left as it is without one.
using TellDesktop = std::function<void(const std::string &summary, const std::string &body)>;
std::unique_ptr<FrontEnd> desktopFrontEnd(std::function<std::string(std::uint32_t button)> keyOf, TellDesktop *tell);

// The entry named (empty: the first), available or not; null when unknown.
const FrontEndChoice *findFrontEnd(const std::vector<FrontEndChoice> &table, const std::string &name);

// The entry named (empty: the first) when this build has it. Else null and
// error says why: an unknown name gets the known ones and which of them this
// build has, an unavailable one its reason.
const FrontEndChoice *chooseFrontEnd(const std::vector<FrontEndChoice> &table, const std::string &name,
                                     std::string &error);

} // namespace hh
