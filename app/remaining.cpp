// The time remaining until the alarm, counted from this frame's clock reading
// and shown in Alarm Setup.
#include "vigilo.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

int secondsUntilAlarm(const pspTime *currTime24, const pspTime *AlarmTime24) {
    int currtimehour = currTime24->hour;
    int alarmhour = AlarmTime24->hour;
    // Only the hour decides whether the alarm falls tomorrow: an alarm earlier
    // in the current hour counts as today and gives a negative time.
    int alarmtimeseconds = alarmhour * 3600 + AlarmTime24->minutes * 60 + AlarmTime24->seconds;
    if (alarmhour < currtimehour) alarmtimeseconds += 86400;
    int currtimeseconds = currtimehour * 3600 + currTime24->minutes * 60 + currTime24->seconds;
    return alarmtimeseconds - currtimeseconds;
}

void remainingTime(const pspTime *currTime24, const pspTime *AlarmTime24, float *hoursrem, float *minutesrem) {
    int d = secondsUntilAlarm(currTime24, AlarmTime24);
    float h = (float)d / 3600.0f;
    *hoursrem = (float)floor((double)h);
    *minutesrem = (h - *hoursrem) * 60.0f;
}

void formatRemaining(char *text, size_t size, float hoursrem, float minutesrem) {
    double hours = hoursrem;
    double minutes = minutesrem;
    // Minutes that round to 60 are shown as a whole hour more.
    char rounded[16];
    snprintf(rounded, sizeof rounded, "%.0f", minutes);
    if (strcmp(rounded, "60") == 0) {
        hours += 1.0;
        minutes = 0.0;
    }
    if (hoursrem < 0.0f || minutesrem < 0.0f)
        snprintf(text, size, "%.0f hours %.0f'' remaining. (Invalid - Readjust)", hours, minutes);
    else
        snprintf(text, size, "%.0f hours %.0f'' remaining.", hours, minutes);
}

void remainingStep(LoopState *s) { remainingTime(&s->currTime24, &s->AlarmTime24, &s->hoursrem, &s->minutesrem); }
