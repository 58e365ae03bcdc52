/* The system controller's clock counter (2 per second) and alarm register.
 * Kernel mode only: user-mode callers get SCE_KERNEL_ERROR_ILLEGAL_PERM. */
#ifndef PSPSYSCON_H
#define PSPSYSCON_H
#include "psptypes.h"

PSP_API_BEGIN
int sceSysconReadClock(u32 *clock);
int sceSysconWriteAlarm(u32 alarm);
int sceSysconReadAlarm(u32 *alarm);
PSP_API_END
#endif
