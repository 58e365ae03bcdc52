// The system controller: the real-time clock's start, the clock counter (two
// counts a second, kept across sleep and standby) and the alarm that switches
// the device on.
#pragma once
#include <cstdint>
#include <functional>

namespace hh {

class Kernel;

struct Syscon {
    std::int64_t rtcStartUs = 0; // the RTC at power-on, µs since 1970 (local time)
    std::uint32_t base = 0;      // the counter at power-on
    bool alarmSet = false;
    std::uint32_t alarmValue = 0;
    std::uint64_t alarmEvent = 0;
    std::function<void()> onAlarm; // what the alarm does when it goes off, after it is cleared

    // Sets the RTC at power-on; the counter starts from the date, so that it
    // looks like a counter that has run for years.
    void setClock(std::int64_t rtcUs);
    // The clock is set (by its user, or as the host's time changes): the RTC
    // reads rtcUs at the device clock nowUs from here on. The counter runs on,
    // so an alarm armed keeps its instant.
    void setRtc(std::uint64_t nowUs, std::int64_t rtcUs) { rtcStartUs = rtcUs - static_cast<std::int64_t>(nowUs); }
    std::int64_t rtcAt(std::uint64_t nowUs) const { return rtcStartUs + static_cast<std::int64_t>(nowUs); }
    std::uint32_t counter(std::uint64_t nowUs) const;     // at the device clock nowUs
    std::uint64_t counterTime(std::uint32_t value) const; // when the counter reaches value
    // Sets the alarm to the counter value, replacing the one set before.
    void arm(Kernel &kernel, std::uint32_t value);
};

} // namespace hh
