// The system controller's calls (kernel mode only): its counter and alarm.
#include "devices/syscon.hpp"
#include "host/trace.hpp"
#include "../include/psperror.h"
#include "../include/pspsyscon.h"
#include "kernel/kernel.hpp"
#include "machine/board.hpp"

using namespace hh;

extern "C" {

int sceSysconReadClock(u32 *clock) {
    HH_API("sceSysconReadClock");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, (const void *)clock);
    u32 c = board().syscon.counter(board().kernel.now);
    if (clock) *clock = c;
    return HH_RET(0, c);
}

int sceSysconWriteAlarm(u32 alarm) {
    HH_API("sceSysconWriteAlarm");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, alarm);
    board().syscon.arm(board().kernel, alarm);
    return HH_RET(0, alarm);
}

int sceSysconReadAlarm(u32 *alarm) {
    HH_API("sceSysconReadAlarm");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, (const void *)alarm);
    u32 a = board().syscon.alarmSet ? board().syscon.alarmValue : 0;
    if (alarm) *alarm = a;
    return HH_RET(0, a);
}

} // extern "C"
