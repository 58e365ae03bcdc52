// The system controller's counter and alarm.
#include "syscon.hpp"

#include "psperror.h"
#include "pspsyscon.h"
#include "kernel/kernel.hpp"

namespace hh {

void Syscon::setClock(std::int64_t rtcUs) {
    rtcStartUs = rtcUs;
    // Two counts a second: an rtcUs of 946684810 s gives a base of 20.
    base = static_cast<std::uint32_t>((rtcUs / 1000000 - 946684800) * 2);
}

std::uint32_t Syscon::counter(std::uint64_t nowUs) const { return base + static_cast<std::uint32_t>(nowUs / 500000); }

std::uint64_t Syscon::counterTime(std::uint32_t value) const {
    // The difference wraps at 32 bits, so a value below base lies after the counter's wrap; base
    // 10 and value 12 give 1000000 µs.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value - base)) * 500000;
}

void Syscon::arm(Kernel &kernel, std::uint32_t value) {
    // Left pending, the old event would clear the new alarm.
    kernel.cancel(alarmEvent);
    alarmSet = true;
    alarmValue = value;
    alarmEvent = kernel.atNow(counterTime(value), "syscon alarm", [this] {
        alarmSet = false;
        alarmEvent = 0;
        if (onAlarm) onAlarm();
    });
}

} // namespace hh
