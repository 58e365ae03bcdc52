/* Power: sleep (suspend) and standby. */
#ifndef PSPPOWER_H
#define PSPPOWER_H
#include "psptypes.h"

PSP_API_BEGIN
/* Both return 0 at once; the device changes state when the caller next blocks. */
int scePowerRequestSuspend(void);
int scePowerRequestStandby(void);
int scePowerGetBatteryLifePercent(void);
PSP_API_END
#endif
