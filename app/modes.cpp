// The two screens, Time View and Alarm Setup: the loop state's start in Time
// View, and the switches between them with the one-time read of the alarm
// time file.
#include "vigilo.h"

#include <string.h>

void initLoopState(LoopState *s) {
    memset(s, 0, sizeof *s);
    s->displayTime = &s->currTime;
    s->displayTime24 = &s->currTime24;
    s->timeDisplaymode = 1;
}

void showTimeView(LoopState *s) {
    s->timeDisplaymode = 1;
    s->displayTime = &s->currTime;
    s->displayTime24 = &s->currTime24;
}

void enterAlarmSetup(LoopState *s) {
    DuplicateTIMES(&s->currTime24, &s->AlarmTime);
    DuplicateTIMES(&s->currTime24, &s->AlarmTime24);

    // The alarm time file is tried once per run, at the first entry.
    if (s->onceonly == 0) {
        unsigned long hour = 0;
        unsigned long minute = 0;
        if (readAlarmFile(&hour, &minute)) {
            s->AlarmTime24.hour = (u16)hour;
            s->copyalarmhr = (u16)hour;
            s->AlarmTime24.minutes = (u16)minute;
            s->copyalarmmin = (u16)minute;
            DuplicateTIMES(&s->AlarmTime24, &s->AlarmTime);
            s->onceonly = 3;
        } else {
            s->onceonly = -3;
        }
    }

    if (s->onceonly == -3) advanceOneMinute(&s->AlarmTime24); // now plus one minute, same second
    if (s->onceonly == 3) {
        s->AlarmTime24.hour = (u16)s->copyalarmhr;
        s->AlarmTime24.minutes = (u16)s->copyalarmmin;
        s->AlarmTime24.seconds = 0;
    }

    s->displayTime = &s->AlarmTime;
    s->displayTime24 = &s->AlarmTime24;
    s->timeDisplaymode = 0;
}
