/* The kernel alarm library "NOXMOD.prx": the system controller's clock counter
 * and hardware alarm for user-mode programs. Its export library is NOXMOD_LIBRARY.
 * Programs import the three calls (see PSP_IMPORT_FUNC in pspimport.h). */
#ifndef NOXMOD_H
#define NOXMOD_H
#include "psptypes.h"

#define NOXMOD_LIBRARY "NoxLib"
/* The calls' identifiers: the first four bytes of the SHA-1 of each name, the
 * lowest first, as identifiers of a library's own names are made. */
#define NOXMOD_NID_READ_CLOCK_QOR 0xBBEB4E4Du
#define NOXMOD_NID_WRITE_ALARM_QOR 0x90E70699u
#define NOXMOD_NID_STANDBY_QOR 0x809A6B73u

PSP_EXTERN_C_BEGIN
/* The clock counter now: it advances by 2 every second. */
int readClockQor(void);
/* Arms the alarm for counter value; 0 on success, nonzero when the value is not ahead. */
int writeAlarmQor(int value);
/* Returns 0 at once and leaves the handheld running. */
int standbyQor(void);
PSP_EXTERN_C_END
#endif
