// The alarm time file shared with the wake-alarm plugin: 4 ASCII bytes, the
// hour then the minute, two decimal digits each, nothing else.
#include "vigilo.h"

#include <pspiofilemgr.h>

#include <stdlib.h>
#include <string.h>

void readAlarmFields(LoopState *s, const VigiloCalls *calls,
                     unsigned long *hour, unsigned long *minute)
{
    // The buffer is zeroed once: a short second read leaves the first
    // field's bytes behind it, just as the plugin's reader sees them.
    memset(s->temp, 0, sizeof s->temp);
    calls->sceIoRead(s->fid, s->temp, 2);
    *hour = strtoul(s->temp, NULL, 10);
    calls->sceIoRead(s->fid, s->temp, 2);
    *minute = strtoul(s->temp, NULL, 10);
}

void writeAlarmFile(LoopState *s, const VigiloCalls *calls)
{
    s->fid = calls->sceIoOpen(ALARM_TIME_FILE, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    memset(s->temp, 0, sizeof s->temp);
    // Only the two digits of each field are written, never the text's end.
    formatTwoDigits(s->temp, sizeof s->temp, s->AlarmTime24.hour);
    calls->sceIoWrite(s->fid, s->temp, 2);
    formatTwoDigits(s->temp, sizeof s->temp, s->AlarmTime24.minutes);
    calls->sceIoWrite(s->fid, s->temp, 2);
    calls->sceIoClose(s->fid);
}
