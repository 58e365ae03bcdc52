/* The alarm time file: the one thing Vigilo and its wake-alarm plugin share.
 * Vigilo writes it before standby; the plugin reads it at every start, and
 * Vigilo at its first Alarm Setup, both with alarm_time_read.
 *
 * Exactly 4 ASCII bytes: the hour (00 to 23, or 24 with minute 00, the
 * midnight form) then the minute (00 to 59), two decimal digits each, with no
 * separator, terminator or line end. */
#ifndef VIGILO_ALARMTIMEFILE_H
#define VIGILO_ALARMTIMEFILE_H

#define ALARM_TIME_FILE "ms0:/seplugins/VGPoweroffSupport.Qor"
/* A new alarm time is written here first, in the same folder, and renamed
 * into place only once it is whole. Readers fall back to it when the stored
 * file is missing: power lost between the writer's remove and its rename
 * leaves only this one. Power lost while it is written leaves it short, so a
 * reader takes it only when alarm_time_whole says it is whole. */
#define ALARM_TIME_NEW_FILE "ms0:/seplugins/VGPoweroffSupport.new"
/* Bytes of each field, the hour's and the minute's, and of the whole file. */
#define ALARM_TIME_FIELD_BYTES 2
#define ALARM_TIME_FILE_BYTES (2 * ALARM_TIME_FIELD_BYTES)

/* Whether an hour and a minute are a time of day: 00:00 to 23:59, or 24:00,
 * the midnight form. */
static inline int alarm_time_of_day(unsigned long hour, unsigned long minute) {
    return (hour < 24 && minute < 60) || (hour == 24 && minute == 0);
}

/* Whether the count bytes at text are a whole alarm time: exactly four
 * digits forming a time of day. Then stores the hour and the minute. A
 * reader reads one byte more than a whole file holds, so that a longer file
 * is seen as such. */
static inline int alarm_time_whole(const char *text, int count, unsigned long *hour, unsigned long *minute) {
    if (count != ALARM_TIME_FILE_BYTES) return 0;
    for (int i = 0; i < ALARM_TIME_FILE_BYTES; i++)
        if (text[i] < '0' || text[i] > '9') return 0;
    unsigned long h = (unsigned long)((text[0] - '0') * 10 + (text[1] - '0'));
    unsigned long m = (unsigned long)((text[2] - '0') * 10 + (text[3] - '0'));
    if (!alarm_time_of_day(h, m)) return 0;
    *hour = h;
    *minute = m;
    return 1;
}

/* Where alarm_time_read found the time. */
enum AlarmTimeSource {
    ALARM_TIME_NONE = 0,   /* neither file: hour and minute untouched */
    ALARM_TIME_STORED = 1, /* the stored file, whatever its two fields held */
    ALARM_TIME_NEW = 2     /* the new file, whole */
};

/* Reads the alarm time. The stored file, when it opens, gives its two fields
 * as they are: a buffer zeroed once, 2 bytes read and parsed as the hour, the
 * next 2 bytes read into the same buffer and parsed as the minute, so a short
 * file keeps what the buffer held before (an empty one gives 00:00) and the
 * caller decides what a time that is no time of day means. Otherwise the new
 * file counts, only when whole. With seek_to_start each file is sought to its
 * start before it is read (the plugin's way); either way each file opened is
 * closed again. */
#ifdef __cplusplus
extern "C" {
#endif
enum AlarmTimeSource alarm_time_read(int seek_to_start, unsigned long *hour, unsigned long *minute);
#ifdef __cplusplus
}
#endif

#endif
