// The system controller's counter and alarm, and their calls (kernel mode only).
#include "syscon.hpp"

#include "../host/trace.hpp"
#include "../include/psperror.h"
#include "../include/pspsyscon.h"
#include "../kernel/kernel.hpp"
#include "../machine/board.hpp"

namespace hh {

void Syscon::setClock(std::int64_t rtcUs) {
    rtcStartUs = rtcUs;
    base = static_cast<std::uint32_t>((rtcUs / 1000000 - 946684800) * 2);
}

std::uint32_t Syscon::counter(std::uint64_t nowUs) const { return base + static_cast<std::uint32_t>(nowUs / 500000); }

std::uint64_t Syscon::counterTime(std::uint32_t value) const {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value - base)) * 500000;
}

void Syscon::arm(Kernel &kernel, std::uint32_t value) {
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
