// The headless front end's option values: its input (a script) and its
// outputs (screenshots, the sound capture), in its entry's record of
// FrontEndValues. Its entry (headless_frontend.cpp) declares the options;
// every run takes them, the window's too (options.cpp checks them, run.cpp
// sets them up).
#pragma once
#include "options.hpp"

#include <filesystem>
#include <utility>
#include <vector>

namespace hh {

struct HeadlessOptions {
    std::filesystem::path script;                                // --script FILE; empty: none
    std::filesystem::path audioOut;                              // --audio-out FILE; empty: none
    std::vector<std::pair<double, std::filesystem::path>> shots; // --screenshot SECONDS:FILE
};

// The headless options given in options.
inline HeadlessOptions &headlessValues(LaunchOptions &options) { return options.frontEnds.of<HeadlessOptions>(); }
inline const HeadlessOptions &headlessValues(const LaunchOptions &options) {
    return options.frontEnds.of<HeadlessOptions>();
}

} // namespace hh
