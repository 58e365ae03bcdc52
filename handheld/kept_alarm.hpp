// The window's alarm kept across a stop that cannot ask (Ctrl-C, SIGTERM, the
// session's end): the handheld's state is saved when it is off with an alarm
// armed, and the next start of the window goes on from it as after a stall.
#pragma once
#include "standby_state.hpp"

#include "host/machine.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace hh {

// An alarm that fell due more than this long (of the device's time) before
// a start is said to be missed and the handheld starts afresh: catching up
// the time since, with the handheld on and ringing, costs the host about 4 s
// an hour in the release build (bench/resume.cpp), so a start catches up for
// 25 s at the most, while the standby before the alarm costs next to nothing.
constexpr std::uint64_t kMissedAfterUs = 6ull * 3600 * 1000000;

// The host's time now (CLOCK_REALTIME), µs since 1970.
std::int64_t hostTimeUs();

// After a run that status ended: stopped by a signal with the handheld off
// and its alarm armed, the state is written to file. What to say on stderr;
// empty when nothing was saved.
std::string keepAlarmOnStop(const Machine &machine, int status, const std::filesystem::path &file);

// Before a run: the state in file, read and removed, becomes config.resume,
// unless its alarm was missed (kMissedAfterUs). What to say on stderr (one
// line or two); empty when there was none.
std::string resumeKeptAlarm(MachineConfig &config, const std::filesystem::path &file, std::int64_t nowUs);

} // namespace hh
