/* The kernel alarm library "NOXMOD.prx": the system controller's clock counter
 * and hardware alarm for user-mode programs. Its export library is NOXMOD_LIBRARY.
 * Programs import the three calls (see PSP_IMPORT_FUNC in pspimport.h). */
#ifndef NOXMOD_H
#define NOXMOD_H
#include "psptypes.h"

#define NOXMOD_LIBRARY "NoxLib"

PSP_EXTERN_C_BEGIN
/* The clock counter now: it advances by 2 every second. */
int readClockQor(void);
/* Arms the alarm for counter value; 0 on success, nonzero when the value is not ahead. */
int writeAlarmQor(int value);
/* Returns 0 at once and leaves the handheld running. */
int standbyQor(void);
PSP_EXTERN_C_END
#endif
