// The alarm time file as Vigilo uses it: what a read means to Alarm Setup,
// and the writer (the path, the format and the reader: alarmtimefile.h).
#include "vigilo.h"

#include <psperror.h>
#include <pspiofilemgr.h>

#include <string.h>

int readAlarmFile(unsigned long *hour, unsigned long *minute) {
    switch (alarm_time_read(0, hour, minute)) {
    case ALARM_TIME_STORED:
        // A stored file that holds no time of day counts as no file.
        return alarm_time_of_day(*hour, *minute);
    case ALARM_TIME_NEW: return 1;
    default: return 0;
    }
}

// One field, two digits; a write that takes fewer bytes counts as a full stick.
static int writeAlarmField(LoopState *s, int value) {
    formatTwoDigits(s->temp, sizeof s->temp, value);
    int written = sceIoWrite(s->fid, s->temp, ALARM_TIME_FIELD_BYTES);
    if (written < 0) return written;
    return written == ALARM_TIME_FIELD_BYTES ? 0 : (int)SCE_ERROR_ERRNO_ENOSPC;
}

// Removes name until none of its case variants is left: 0, or the error
// (other than a missing file) that stopped it.
static int removeEveryCase(const char *name) {
    // A stick holds few names that differ only in case; the bound keeps a
    // remove that reports success without removing from looping forever.
    for (int tries = 0; tries < 16; tries++) {
        int removed = sceIoRemove(name);
        if (removed == (int)SCE_ERROR_ERRNO_ENOENT) return 0;
        if (removed < 0) return removed;
    }
    return (int)SCE_ERROR_ERRNO_EIO;
}

// Whether nothing has the stored file's name, in any case: then the reader
// takes the new file, when whole, in its place.
static int storedNameFree(void) {
    SceUID fd = sceIoOpen(ALARM_TIME_FILE, PSP_O_RDONLY, 0777);
    if (fd >= 0) sceIoClose(fd);
    return fd == (SceUID)SCE_ERROR_ERRNO_ENOENT;
}

// What a store that failed with error leaves: the new time counts as stored
// exactly when the reader, as the plugin at its next start, gives it (a stick
// that takes no change more may keep the new file whole where the stored
// one is gone). Otherwise the error stands.
static int storedAfterFailure(const LoopState *s, int error) {
    unsigned long hour = 0, minute = 0;
    if (alarm_time_read(0, &hour, &minute) != ALARM_TIME_NONE && hour == s->AlarmTime24.hour &&
        minute == s->AlarmTime24.minutes)
        return 0;
    return error;
}

// Writes the new time into the new file: 0, or the error.
static int writeNewFile(LoopState *s) {
    s->fid = sceIoOpen(ALARM_TIME_NEW_FILE, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (s->fid < 0) return s->fid;
    memset(s->temp, 0, sizeof s->temp);
    // Only the two digits of each field are written, never the text's end.
    int result = writeAlarmField(s, s->AlarmTime24.hour);
    if (result == 0) result = writeAlarmField(s, s->AlarmTime24.minutes);
    int closed = sceIoClose(s->fid);
    return result == 0 && closed < 0 ? closed : result;
}

int writeAlarmFile(LoopState *s) {
    // The new time goes into a file of its own, which replaces the stored one
    // only once all four bytes are on the stick: a full or failing memory
    // stick keeps the previous alarm time rather than an empty file.
    int result = writeNewFile(s);
    if (result < 0) {
        sceIoRemove(ALARM_TIME_NEW_FILE);
        return storedAfterFailure(s, result);
    }
    // The memory stick renames only onto a free name, in any case: every
    // stored file whose name differs only in case goes first.
    result = removeEveryCase(ALARM_TIME_FILE);
    if (result == 0) result = sceIoRename(ALARM_TIME_NEW_FILE, ALARM_TIME_FILE);
    if (result < 0) {
        // With the stored name free the whole new file is the stored time,
        // as after power lost between the remove and the rename. Anything
        // else there (a file that would not go, a folder) keeps the rename
        // from ever succeeding: the new file goes, so that no reader takes a
        // time reported as not stored.
        if (!storedNameFree()) sceIoRemove(ALARM_TIME_NEW_FILE);
        return storedAfterFailure(s, result);
    }
    // A new file of another case, left by some earlier run, goes too. The
    // time is stored whatever this gives: such a file is read only when the
    // stored one is missing.
    removeEveryCase(ALARM_TIME_NEW_FILE);
    return 0;
}
