// The real-time driver's pacing constants: how it paces the core by the host's
// clock, catches up, measures the speed, follows the host's local time, what a
// live front end gets and when a device that is off ticks (the watchdog keeps
// its own, watchdog.cpp). All host time unless said otherwise.
#pragma once
#include <cstdint>

namespace hh::real_time {

// A look at the host clock this long after the one before means the host
// stalled (a stopped process, a suspended machine): that stretch says nothing
// of the speed it can reach.
inline constexpr std::uint64_t kStallUs = 250000;
// The speed reached is measured over this much host time.
inline constexpr std::uint64_t kSpeedWindowUs = 2000000;
// A speed reached below this share of the one asked for is said, once.
inline constexpr double kSpeedShortShare = 0.9;
// The host's local time is compared with the device's this often, and a
// difference larger than this is the host's clock being set.
inline constexpr std::uint64_t kHostTimeCheckUs = 1000000;
inline constexpr std::int64_t kClockSetUs = 50000;

// Steps of the core at one moment after which threads that never let time
// pass (a loop of zero delays) see the wall clock move (the core's spinSteps).
inline constexpr std::uint64_t kSpinSteps = 64;
// With nothing set to wake a device that is off, how long the driver waits
// before it lets the front ends read input again.
inline constexpr std::uint64_t kIdleWaitUs = 16000;

// What a live front end is given: a frame when the machine is within a frame
// of the wall clock (and, once it has been behind for kBehindFrameUs, one
// every kBehindFrameUs, so that a window that cannot keep up still shows its
// newest frame), and the sound of the last kLiveSoundUs. Input is read at
// every frame given, and at least every kPollUs while the machine catches up.
inline constexpr std::uint64_t kLiveLagUs = 1001000 / 60 + 1;
inline constexpr std::uint64_t kBehindFrameUs = 250000;
inline constexpr std::uint64_t kLiveSoundUs = 200000;
inline constexpr std::uint64_t kPollUs = 16000;

// While the device is off a window still needs frames: the first this long
// after it went off, so that it goes dark, then one every kOffTickUs, enough
// to keep the sound device fed with silence and to read the user's keys, and
// few enough to cost nothing. Device time.
inline constexpr std::uint64_t kFirstOffTickUs = 1001000 / 60;
inline constexpr std::uint64_t kOffTickUs = 100000;

} // namespace hh::real_time
