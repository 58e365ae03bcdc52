// The Alarm Setup screen's rules: the time remaining until the alarm and the
// keys that edit the alarm time.
#include "vigilo.h"

#include <pspthreadman.h>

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

void alarmStepUp(pspTime *AlarmTime24) {
    AlarmTime24->minutes = (u16)(AlarmTime24->minutes + 1);
    // Midnight is reached as 24:00; the minute after it is 00:01.
    if (AlarmTime24->hour == 24 && AlarmTime24->minutes != 0) AlarmTime24->hour = 0;
    if (AlarmTime24->minutes == 60) {
        AlarmTime24->minutes = 0;
        AlarmTime24->hour = (u16)(AlarmTime24->hour + 1);
    }
}

void alarmStepDown(pspTime *AlarmTime24) {
    if (AlarmTime24->minutes > 0) {
        AlarmTime24->minutes = (u16)(AlarmTime24->minutes - 1);
        return;
    }
    AlarmTime24->minutes = 59;
    // 01:00 gives 00:59; 00:00 and 24:00 give 23:59.
    AlarmTime24->hour = AlarmTime24->hour == 0 ? 23 : (u16)(AlarmTime24->hour - 1);
}

void advanceOneMinute(pspTime *time) {
    if (time->minutes < 59) {
        time->minutes = (u16)(time->minutes + 1);
    } else {
        time->minutes = 0;
        time->hour = (u16)(time->hour + 1);
    }
}

void confirmationSound(LoopState *s) {
    pgeWavLoop(s->AlarmSet, 0);
    pgeWavPlay(s->AlarmSet);
    sceKernelDelayThread(700000);
}

void alarmSetupKeys(LoopState *s) {
    unsigned int held = s->positive.Buttons;
    // One step per frame while held; UP wins over DOWN.
    if (held & PSP_CTRL_UP) {
        if (held & PSP_CTRL_TRIANGLE) sceKernelDelayThread(100000);
        alarmStepUp(&s->AlarmTime24);
    } else if (held & PSP_CTRL_DOWN) {
        if (held & PSP_CTRL_TRIANGLE) sceKernelDelayThread(100000);
        alarmStepDown(&s->AlarmTime24);
    }
    // SQUARE: the current time plus one minute, at the current second.
    if (s->presses.Buttons & PSP_CTRL_SQUARE) {
        DuplicateTIMES(&s->currTime24, &s->AlarmTime24);
        DuplicateTIMES(&s->currTime24, &s->AlarmTime);
        advanceOneMinute(&s->AlarmTime24);
        confirmationSound(s);
    }
}
