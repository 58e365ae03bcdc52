// The system controller's calls (kernel mode only): its counter and alarm.
#include "devices/syscon.hpp"
#include "host/trace.hpp"
#include "kernel/kernel.hpp"
#include "machine/board.hpp"
#include "psperror.h"
#include "pspsyscon.h"

using namespace hh;

extern "C" {

int sceSysconReadClock(u32 *clock) {
    HH_API("sceSysconReadClock");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, (const void *)clock);
    // The counter is derived from the device clock, not from the CPU time that thread delays use.
    // It is read before the pointer is looked at, so a null pointer still succeeds and the trace
    // still shows the value.
    u32 c = syscon().counter(kernel().now);
    if (clock) *clock = c;
    return HH_RET(0, c);
}

int sceSysconWriteAlarm(u32 alarm) {
    HH_API("sceSysconWriteAlarm");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, alarm);
    syscon().arm(kernel(), alarm);
    return HH_RET(0, alarm);
}

int sceSysconReadAlarm(u32 *alarm) {
    HH_API("sceSysconReadAlarm");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, (const void *)alarm);
    // With no alarm set the answer is 0, so an alarm armed with the value 0 reads the same as
    // none.
    u32 a = syscon().alarmSet ? syscon().alarmValue : 0;
    if (alarm) *alarm = a;
    return HH_RET(0, a);
}

} // extern "C"
