// The real-time clock's calls: the date and time, and the tick, read from the
// system controller's clock at the kernel's time.
#include "devices/syscon.hpp"
#include "host/calendar.hpp"
#include "host/trace.hpp"
#include "kernel/kernel.hpp"
#include "machine/board.hpp"
#include "psperror.h"
#include "psprtc.h"

#include <cstdio>
#include <string>

using namespace hh;

extern "C" {

int sceRtcGetCurrentClockLocalTime(pspTime *time) {
    HH_API("sceRtcGetCurrentClockLocalTime");
    // One reading feeds both the date fields and the microseconds, so the two cannot fall on
    // either side of a second's turn.
    std::int64_t us = syscon().rtcAt(kernel().now);
    if (!time) return HH_RET((int)SCE_KERNEL_ERROR_INVALID_POINTER, (const void *)time);
    DateTime d = dateTimeAt(us);
    time->year = static_cast<u16>(d.year);
    time->month = static_cast<u16>(d.month);
    time->day = static_cast<u16>(d.day);
    time->hour = static_cast<u16>(d.hour);
    time->minutes = static_cast<u16>(d.minute);
    time->seconds = static_cast<u16>(d.second);
    time->microseconds = static_cast<u32>(microsecondOf(us));
    // The trace shows the date itself, zero-padded, such as 2005-03-09 07:05:02.000042, where the
    // refused call shows the pointer.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06u", time->year, time->month, time->day,
                  time->hour, time->minutes, time->seconds, time->microseconds);
    return HH_RET(0, std::string(text));
}

// The clock counts from 1970-01-01, so the 719162 days before it, 86400 seconds each, are added:
// one second into 1970 gives 62135596801000000.
int sceRtcGetCurrentTick(u64 *tick) {
    HH_API("sceRtcGetCurrentTick");
    // Microseconds since 0001-01-01.
    u64 r = static_cast<u64>(syscon().rtcAt(kernel().now)) + 62135596800000000ull;
    // A null tick is skipped and still answers 0, unlike the null time refused above.
    if (tick) *tick = r;
    return HH_RET(0, (const void *)tick);
}

} // extern "C"
