// Vigilo's reader and writer of the alarm time file it shares with the
// wake-alarm plugin (its path and format: alarmtimefile.h).
#include "vigilo.h"

#include <psperror.h>
#include <pspiofilemgr.h>

#include <stdlib.h>
#include <string.h>

void readAlarmFields(LoopState *s, const VigiloCalls *calls, unsigned long *hour, unsigned long *minute) {
    // The buffer is zeroed once: a short second read leaves the first
    // field's bytes behind it, just as the plugin's reader sees them.
    memset(s->temp, 0, sizeof s->temp);
    calls->sceIoRead(s->fid, s->temp, ALARM_TIME_FIELD_BYTES);
    *hour = strtoul(s->temp, NULL, 10);
    calls->sceIoRead(s->fid, s->temp, ALARM_TIME_FIELD_BYTES);
    *minute = strtoul(s->temp, NULL, 10);
}

int isAlarmTimeOfDay(unsigned long hour, unsigned long minute) {
    return (hour < 24 && minute < 60) || (hour == 24 && minute == 0);
}

// One field, two digits; a write that takes fewer bytes counts as a full stick.
static int writeAlarmField(LoopState *s, const VigiloCalls *calls, int value) {
    formatTwoDigits(s->temp, sizeof s->temp, value);
    int written = calls->sceIoWrite(s->fid, s->temp, ALARM_TIME_FIELD_BYTES);
    if (written < 0) return written;
    return written == ALARM_TIME_FIELD_BYTES ? 0 : (int)SCE_ERROR_ERRNO_ENOSPC;
}

int writeAlarmFile(LoopState *s, const VigiloCalls *calls) {
    // The new time goes into a file of its own, which replaces the stored one
    // only once all four bytes are on the stick: a full or failing memory
    // stick keeps the previous alarm time rather than an empty file.
    s->fid = calls->sceIoOpen(ALARM_TIME_NEW_FILE, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (s->fid < 0) return s->fid;
    memset(s->temp, 0, sizeof s->temp);
    // Only the two digits of each field are written, never the text's end.
    int result = writeAlarmField(s, calls, s->AlarmTime24.hour);
    if (result == 0) result = writeAlarmField(s, calls, s->AlarmTime24.minutes);
    int closed = calls->sceIoClose(s->fid);
    if (result == 0 && closed < 0) result = closed;
    if (result < 0) {
        calls->sceIoRemove(ALARM_TIME_NEW_FILE);
        return result;
    }
    // The memory stick renames only onto a free name.
    calls->sceIoRemove(ALARM_TIME_FILE);
    return calls->sceIoRename(ALARM_TIME_NEW_FILE, ALARM_TIME_FILE);
}
