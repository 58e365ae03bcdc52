// The clock face's rules: 12-hour form and the texts of the large time, its
// seconds and hundredths.
#include "vigilo.h"

#include <stdio.h>

void DuplicateTIMES(pspTime *Src, pspTime *Dst) {
    Dst->hour = Src->hour;
    Dst->minutes = Src->minutes;
    Dst->seconds = Src->seconds;
}

int twelveHour(pspTime *displayTime, const pspTime *displayTime24) {
    int H = displayTime24->hour;
    // Noon and its minutes are PM; 0 and the alarm's midnight form 24 are AM.
    int pm = H >= 12 && H != 24;
    int am = 1;
    if (pm) {
        displayTime->hour = (u16)(displayTime->hour - 12);
        am = 0;
    } else if (H == 24) {
        displayTime->hour = 12; // the midnight form reads 12 : 00 AM
    }
    if (displayTime->hour == 0) displayTime->hour = 12;
    return am;
}

void formatTimeStr(char *timeStr, size_t size, const pspTime *time) {
    int h = time->hour;
    int m = time->minutes;
    if (h < 10 && m < 10)
        snprintf(timeStr, size, "0%d : 0%d", h, m);
    else if (h < 10)
        snprintf(timeStr, size, "0%d : %d", h, m);
    else if (m < 10)
        snprintf(timeStr, size, "%d : 0%d", h, m);
    else
        snprintf(timeStr, size, "%d : %d", h, m);
}

void formatTwoDigits(char *text, size_t size, int value) {
    if (value < 10)
        snprintf(text, size, "0%d", value);
    else
        snprintf(text, size, "%d", value);
}

float hundredthsOf(u32 microseconds) {
    // Single precision throughout, in this order, as the display has always
    // worked it out.
    float v = (float)microseconds;
    v = v * 0.001f;
    v = v / 1000.0f;
    v = v * 100.0f;
    v = v / 100.0f;
    v = v * 100.0f;
    return v;
}

void formatMillisecStr(char *millisecStr, size_t size, float currmillisecs) {
    // Rounding could give 100 in the last hundredth of a second: hold it at 99.
    if (currmillisecs > 99.0f)
        snprintf(millisecStr, size, "%.0f", 99.0);
    else
        snprintf(millisecStr, size, "%.0f", (double)currmillisecs);
}

void formatSecondsHundredths(char *text, size_t size, int seconds, const char *millisecStr) {
    if (millisecStr[0] != '\0' && millisecStr[1] == '\0') {
        if (seconds < 10)
            snprintf(text, size, "0%d.0%s", seconds, millisecStr);
        else
            snprintf(text, size, "%d.0%s", seconds, millisecStr);
    } else {
        if (seconds < 10)
            snprintf(text, size, "0%d.%s", seconds, millisecStr);
        else
            snprintf(text, size, "%d.%s", seconds, millisecStr);
    }
}
