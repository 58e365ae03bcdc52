// The real-time clock, the system controller, power requests, and the
// offer of the devices' kernel-only libraries to modules.
#include "driver_libraries.hpp"

#include "../host/locked.hpp"
#include "../host/trace.hpp"
#include "../include/psperror.h"
#include "../include/psppower.h"
#include "../include/psprtc.h"
#include "../include/pspsyscon.h"
#include "../machine/board.hpp"

#include <ctime>

using namespace hh;

namespace hh {
void registerSystemExports(Loader &loader) {
    for (const BuiltinLibrary *library : {&ctrlDriverLibrary, &displayDriverLibrary})
        loader.offer(*library, loader.system);
}
} // namespace hh

extern "C" {

int sceRtcGetCurrentClockLocalTime(pspTime *time) {
    HH_API("sceRtcGetCurrentClockLocalTime");
    // The clock's start and the kernel's time are read under one lock, so both belong to the same
    // instant.
    std::int64_t us = locked(board(), [](Board &m) { return m.syscon.rtcAt(m.kernel.now); });
    if (!time) return HH_RET((int)SCE_KERNEL_ERROR_INVALID_POINTER, (const void *)time);
    std::time_t secs = static_cast<std::time_t>(us / 1000000);
    std::tm tm{};
    // rtcAt already gives local time, so gmtime_r only splits it into fields; localtime_r would
    // add the host's time zone a second time.
    gmtime_r(&secs, &tm);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become year 2024, month 1.
    time->year = static_cast<u16>(tm.tm_year + 1900);
    time->month = static_cast<u16>(tm.tm_mon + 1);
    time->day = static_cast<u16>(tm.tm_mday);
    time->hour = static_cast<u16>(tm.tm_hour);
    time->minutes = static_cast<u16>(tm.tm_min);
    time->seconds = static_cast<u16>(tm.tm_sec);
    time->microseconds = static_cast<u32>(us % 1000000);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06u", time->year, time->month, time->day,
                  time->hour, time->minutes, time->seconds, time->microseconds);
    return HH_RET(0, std::string(text));
}

// rtcAt counts from 1970, so the constant adds the 719162 days between the two origins. A null
// tick is skipped and the call still returns 0.
int sceRtcGetCurrentTick(u64 *tick) {
    HH_API("sceRtcGetCurrentTick");
    // Microseconds since 0001-01-01.
    u64 r =
        locked(board(), [](Board &m) { return static_cast<u64>(m.syscon.rtcAt(m.kernel.now)) + 62135596800000000ull; });
    if (tick) *tick = r;
    return HH_RET(0, (const void *)tick);
}

int sceSysconReadClock(u32 *clock) {
    HH_API("sceSysconReadClock");
    // The caller is checked before the clock is read, so a refused caller's *clock stays as it
    // was.
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, (const void *)clock);
    u32 c = locked(board(), [](Board &m) { return m.syscon.counter(m.kernel.now); });
    if (clock) *clock = c;
    return HH_RET(0, c);
}

int sceSysconWriteAlarm(u32 alarm) {
    HH_API("sceSysconWriteAlarm");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, alarm);
    // There is a single alarm: arming cancels the event of the previous one.
    locked(board(), [&](Board &m) { m.syscon.arm(m.kernel, alarm); });
    return HH_RET(0, alarm);
}

int sceSysconReadAlarm(u32 *alarm) {
    HH_API("sceSysconReadAlarm");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, (const void *)alarm);
    // alarmValue keeps its old number after the alarm has gone off, so alarmSet decides; 0 is
    // reported when none is set.
    u32 a = locked(board(), [](Board &m) { return m.syscon.alarmSet ? m.syscon.alarmValue : 0; });
    if (alarm) *alarm = a;
    return HH_RET(0, a);
}

int scePowerRequestSuspend(void) {
    HH_API("scePowerRequestSuspend");
    // Only records the request and returns. Suspend and standby share this one field, so the later
    // of two requests replaces the earlier.
    locked(board(), [](Board &m) { m.request = PowerRequest::Suspend; });
    return HH_RET(0);
}

int scePowerRequestStandby(void) {
    HH_API("scePowerRequestStandby");
    locked(board(), [](Board &m) { m.request = PowerRequest::Standby; });
    return HH_RET(0);
}

int scePowerGetBatteryLifePercent(void) {
    HH_API("scePowerGetBatteryLifePercent");
    // A fixed full charge: no board state is read, so no lock is taken.
    return HH_RET(100);
}

} // extern "C"
