// The handheld's state kept on disk while the window is closed by a signal
// (Ctrl-C, SIGTERM, the session's end) with an alarm set: how it was off, its
// clocks and its alarm, and the host's time then. A small text file, written
// whole under a name of its own and renamed into place.
#pragma once
#include "host/machine.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hh {

struct StandbyState {
    Power power = Power::Standby; // Standby or Asleep
    Resume clocks;                // closedUs unused
    std::int64_t savedAtUs = 0;   // the host's time then (CLOCK_REALTIME), µs since 1970
};

// The file: userStateDir()/standby.
std::filesystem::path standbyStateFile();

// Writes state to file: a temporary file named for this process beside it,
// synced to disk, renamed over file; the folder is created if need be.
// False with error (what failed, on which file) when it cannot.
bool writeStandbyState(const std::filesystem::path &file, const StandbyState &state, std::string &error);

// Reads file. Nothing with error empty when there is none; nothing with error
// set (which file, what is wrong) when it cannot be read or is damaged.
std::optional<StandbyState> readStandbyState(const std::filesystem::path &file, std::string &error);

} // namespace hh
