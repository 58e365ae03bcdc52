// The frame's steps that change the loop state: its start, newly pressed
// buttons, the clock copies, what the clock face and the remaining time will
// show, the screen switches with the one-time read of the alarm time file,
// and the keys handled after a frame's drawing.
#include "vigilo.h"

#include <noxmod.h>
#include <pspdebug.h>
#include <pspthreadman.h>

#include <string.h>

void initLoopState(LoopState *s) {
    memset(s, 0, sizeof *s);
    s->displayTime = &s->currTime;
    s->displayTime24 = &s->currTime24;
    s->timeDisplaymode = 1;
}

void samplePresses(LoopState *s) {
    s->presses.Buttons = s->positive.Buttons & ~s->lastpositive.Buttons;
    s->lastpositive = s->positive;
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

void remainingStep(LoopState *s) { remainingTime(&s->currTime24, &s->AlarmTime24, &s->hoursrem, &s->minutesrem); }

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

void modeKeys(LoopState *s) {
    unsigned int pressed = s->presses.Buttons;
    if ((pressed & PSP_CTRL_TRIANGLE) && s->timeDisplaymode == 1) s->showmillisecs = s->showmillisecs == 0 ? 1 : 0;
    if (pressed & PSP_CTRL_LTRIGGER) showTimeView(s);
    if (pressed & PSP_CTRL_RTRIGGER) enterAlarmSetup(s);
}

void leftKey(LoopState *s) {
    if (!(s->presses.Buttons & PSP_CTRL_LEFT)) return;
    pspDebugScreenSetXY(0, 0);
    pspDebugScreenPrintf("%d %X", s->retcodea, (unsigned int)s->retcodea);
    sceKernelDelayThread(3000000);
}

void frameKeys(LoopState *s) {
    modeKeys(s);
    armingStep(s);
    sleepStep(s);
    // Every frame, unconditionally; its result is shown on LEFT.
    s->retcodea = standbyQor();
    leftKey(s);
    standbyStep(s);
}
