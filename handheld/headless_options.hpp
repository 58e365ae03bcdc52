// What the headless front end's options give: its input (a script) and its
// outputs (screenshots, the sound capture). They are the headless front end's
// (front/headless/), declared in its entry (headless_frontend.cpp), and go
// beside the window too.
#pragma once
#include <filesystem>
#include <utility>
#include <vector>

namespace hh {

struct HeadlessOptions {
    std::filesystem::path script;                                // --script FILE; empty: none
    std::filesystem::path audioOut;                              // --audio-out FILE; empty: none
    std::vector<std::pair<double, std::filesystem::path>> shots; // --screenshot SECONDS:FILE
};

} // namespace hh
