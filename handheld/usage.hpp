// What the launcher prints for --help and --version.
#pragma once
#include "frontends.hpp"

#include <string>
#include <vector>

namespace hh {

// The program's name as it was run (argv[0]'s last part): vigilo installed,
// handheld in the build tree. "vigilo" when argv[0] is empty or missing.
std::string programName(const char *argv0);

// The launcher's options, each front end's options under its name, the front
// ends of the table (saying which this build lacks, and why) and what each
// adds, such as the window's keys; its usage line names program. Returns 0.
int printHelp(const std::vector<FrontEndChoice> &frontEnds, const std::string &program);

// The launcher's version, named program. Returns 0.
int printVersion(const std::string &program);

} // namespace hh
