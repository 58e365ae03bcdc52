/* The real-time clock. */
#ifndef PSPRTC_H
#define PSPRTC_H
#include "psptypes.h"

/* Declares the local calendar time, down to microseconds, and a 64-bit tick, both handed back
   through pointers. */
typedef struct pspTime {
    u16 year;
    u16 month;
    u16 day;
    u16 hour;
    u16 minutes;
    u16 seconds;
    u32 microseconds;
} pspTime;

PSP_API_BEGIN
int sceRtcGetCurrentClockLocalTime(pspTime *time);
int sceRtcGetCurrentTick(u64 *tick);
PSP_API_END
#endif
