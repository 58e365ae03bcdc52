// What the launcher prints for --help and --version.
#pragma once
#include "frontends.hpp"

#include <vector>

namespace hh {

// The launcher's options, each front end's options under its name, the front
// ends of the table (saying which this build lacks, and why) and what each
// adds, such as the window's keys. Returns 0.
int printHelp(const std::vector<FrontEndChoice> &frontEnds);

// The launcher's version. Returns 0.
int printVersion();

} // namespace hh
