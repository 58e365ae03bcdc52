// The clock face's rules: 12-hour form and the texts of the large time, its
// seconds and hundredths, made from this frame's clock reading.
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

void copyClockReading(LoopState *s) {
    DuplicateTIMES(&s->currTime24, &s->currTime);
    if (s->timeDisplaymode == 0) DuplicateTIMES(&s->AlarmTime24, &s->AlarmTime);
}

void convertDisplayedTime(LoopState *s) {
    int am = twelveHour(s->displayTime, s->displayTime24);
    if (s->timeDisplaymode)
        s->TimeAM = am;
    else
        s->AlarmAM = am;
}

// Colours are 0xAABBGGRR.
static const unsigned int TIME_VIEW_COLOR = 0xff0cfc3d;   // bright green
static const unsigned int ALARM_SETUP_COLOR = 0xff0000ff; // red

void clockFaceTexts(LoopState *s) {
    convertDisplayedTime(s);
    formatTimeStr(s->timeStr, sizeof s->timeStr, s->displayTime);
    s->timecolor = s->timeDisplaymode ? TIME_VIEW_COLOR : ALARM_SETUP_COLOR;
    // Alarm Setup shows no hundredths, whatever Time View was set to.
    if (s->showmillisecs != 0 && s->timeDisplaymode) {
        s->currmillisecs = hundredthsOf(s->currTime24.microseconds);
        formatMillisecStr(s->millisecStr, sizeof s->millisecStr, s->currmillisecs);
    }
}
