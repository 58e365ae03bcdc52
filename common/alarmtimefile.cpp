// The one reader of the alarm time file, built into Vigilo and into the
// wake-alarm plugin.
#include "alarmtimefile.h"

#include <pspiofilemgr.h>

#include <stdlib.h>
#include <string.h>

static void seekToStart(int seek_to_start, SceUID fd) {
    if (seek_to_start) sceIoLseek(fd, 0, PSP_SEEK_SET);
}

enum AlarmTimeSource alarm_time_read(int seek_to_start, unsigned long *hour, unsigned long *minute) {
    SceUID fd = sceIoOpen(ALARM_TIME_FILE, PSP_O_RDONLY, 0777);
    if (fd >= 0) {
        char text[ALARM_TIME_FIELD_BYTES + 1];
        memset(text, 0, sizeof text);
        seekToStart(seek_to_start, fd);
        sceIoRead(fd, text, ALARM_TIME_FIELD_BYTES);
        *hour = strtoul(text, NULL, 10);
        sceIoRead(fd, text, ALARM_TIME_FIELD_BYTES);
        *minute = strtoul(text, NULL, 10);
        sceIoClose(fd);
        return ALARM_TIME_STORED;
    }
    fd = sceIoOpen(ALARM_TIME_NEW_FILE, PSP_O_RDONLY, 0777);
    if (fd < 0) return ALARM_TIME_NONE;
    char text[ALARM_TIME_FILE_BYTES + 1];
    memset(text, 0, sizeof text);
    seekToStart(seek_to_start, fd);
    // One byte more than a whole file holds: a longer file reads as such.
    int count = sceIoRead(fd, text, sizeof text);
    sceIoClose(fd);
    return alarm_time_whole(text, count, hour, minute) ? ALARM_TIME_NEW : ALARM_TIME_NONE;
}
