// Runs a host function as a guest thread of a handheld in-process, so that it
// calls the handheld's API the way a program does: the function holds the one
// CPU until it blocks, and virtual time stands still while it computes.
#pragma once
#include "host/machine.hpp"

#include <filesystem>
#include <functional>

namespace hh::bench {

// Powers on a handheld on the given memory stick and flash with nothing in
// front (no program, no system menu), runs fn on a user-mode guest thread and
// ends the run when fn returns. Gives fn's result, or -1 when the run itself
// failed (a deadlock or an error of the handheld).
int runAsGuest(const std::filesystem::path &ms0, const std::filesystem::path &flash0, std::function<int()> fn);

} // namespace hh::bench
