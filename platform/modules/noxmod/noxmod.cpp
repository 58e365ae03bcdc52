/* NOXMOD.prx, the kernel alarm library: a kernel-mode module that gives
 * user-mode programs the system controller's clock counter and hardware alarm,
 * which the system keeps to kernel mode. Exports readClockQor, writeAlarmQor
 * and standbyQor in library NOXMOD_LIBRARY. */
#include <noxmod.h>
#include <psperror.h>
#include <pspimport.h>
#include <pspmoduleinfo.h>
#include <pspsyscon.h>

PSP_MODULE_INFO("NoxLib", PSP_MODULE_KERNEL, 1, 0);

extern "C" {

/* The counter now (2 per second), or the system controller's error code. */
int readClockQor(void) {
    u32 clock = 0;
    int ret = sceSysconReadClock(&clock);
    return ret < 0 ? ret : static_cast<int>(clock);
}

/* Arms the alarm for counter value. A value that is not ahead of the counter
 * would never go off: it is refused with SCE_KERNEL_ERROR_INVALID_VALUE and
 * the alarm is left as it was. */
int writeAlarmQor(int value) {
    u32 now = 0;
    int ret = sceSysconReadClock(&now);
    if (ret < 0) return ret;
    /* Difference in 32 bits, so that the test holds across the counter's wrap. */
    if (static_cast<s32>(static_cast<u32>(value) - now) <= 0) return static_cast<int>(SCE_KERNEL_ERROR_INVALID_VALUE);
    ret = sceSysconWriteAlarm(static_cast<u32>(value));
    return ret < 0 ? ret : 0;
}

/* Programs call this every frame; it does nothing and leaves the handheld on. */
int standbyQor(void) { return 0; }

__attribute__((visibility("default"))) int module_start(SceSize args, void *argp) {
    (void)args;
    (void)argp;
    return 0;
}

__attribute__((visibility("default"))) int module_stop(SceSize args, void *argp) {
    (void)args;
    (void)argp;
    return 0;
}

} // extern "C"

PSP_EXPORT_TABLE(NOXMOD_LIBRARY, PSP_EXPORT_USER, PSP_EXPORT(readClockQor, NOXMOD_NID_READ_CLOCK_QOR),
                 PSP_EXPORT(writeAlarmQor, NOXMOD_NID_WRITE_ALARM_QOR), PSP_EXPORT(standbyQor, NOXMOD_NID_STANDBY_QOR))
