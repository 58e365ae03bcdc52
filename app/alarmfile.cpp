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

int readAlarmFile(LoopState *s, const VigiloCalls *calls, unsigned long *hour, unsigned long *minute) {
    s->fid = calls->sceIoOpen(ALARM_TIME_FILE, PSP_O_RDONLY, 0777);
    if (s->fid > 0) {
        readAlarmFields(s, calls, hour, minute);
        calls->sceIoClose(s->fid);
        // A file that holds no time of day counts as no file.
        return isAlarmTimeOfDay(*hour, *minute);
    }
    // Power lost between the writer's remove and rename leaves the new file
    // alone; power lost while it was written leaves it short, and then it
    // counts as no file.
    s->fid = calls->sceIoOpen(ALARM_TIME_NEW_FILE, PSP_O_RDONLY, 0777);
    if (s->fid <= 0) return 0;
    memset(s->temp, 0, sizeof s->temp);
    int count = calls->sceIoRead(s->fid, s->temp, ALARM_TIME_FILE_BYTES + 1);
    calls->sceIoClose(s->fid);
    return alarm_time_whole(s->temp, count, hour, minute);
}

// One field, two digits; a write that takes fewer bytes counts as a full stick.
static int writeAlarmField(LoopState *s, const VigiloCalls *calls, int value) {
    formatTwoDigits(s->temp, sizeof s->temp, value);
    int written = calls->sceIoWrite(s->fid, s->temp, ALARM_TIME_FIELD_BYTES);
    if (written < 0) return written;
    return written == ALARM_TIME_FIELD_BYTES ? 0 : (int)SCE_ERROR_ERRNO_ENOSPC;
}

// Removes name until none of its case variants is left: 0, or the error
// (other than a missing file) that stopped it.
static int removeEveryCase(const VigiloCalls *calls, const char *name) {
    // A stick holds few names that differ only in case; the bound keeps a
    // remove that reports success without removing from looping forever.
    for (int tries = 0; tries < 16; tries++) {
        int removed = calls->sceIoRemove(name);
        if (removed == (int)SCE_ERROR_ERRNO_ENOENT) return 0;
        if (removed < 0) return removed;
    }
    return (int)SCE_ERROR_ERRNO_EIO;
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
    // The memory stick renames only onto a free name, in any case: every
    // stored file whose name differs only in case goes first.
    result = removeEveryCase(calls, ALARM_TIME_FILE);
    if (result < 0) return result;
    result = calls->sceIoRename(ALARM_TIME_NEW_FILE, ALARM_TIME_FILE);
    if (result < 0) return result;
    // A new file of another case, left by some earlier run, goes too. The
    // time is stored whatever this gives: such a file is read only when the
    // stored one is missing.
    removeEveryCase(calls, ALARM_TIME_NEW_FILE);
    return 0;
}
