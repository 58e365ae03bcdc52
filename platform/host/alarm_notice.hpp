// How a front end tells a person of the alarm going off: its time on the
// device's clock, and how late it went off when the host slept or stalled.
#pragma once
#include "frontend.hpp"

#include <cstdint>
#include <string>

namespace hh {

// An alarm that went off later than this (host time) is said to be late.
constexpr std::uint64_t kLateAlarmUs = 60000000;

// "07:30": the hour and minute of the device's clock at rtcUs (µs since 1970).
std::string clockHourMinute(std::int64_t rtcUs);

// When the armed alarm goes off, on the device's clock (µs since 1970).
std::int64_t alarmRtcUs(const FrameInfo &frame);

// How late the alarm went off, when more than kLateAlarmUs: "2 h 13 min",
// "5 min"; else empty.
std::string alarmLateness(const AlarmRing &ring);

} // namespace hh
