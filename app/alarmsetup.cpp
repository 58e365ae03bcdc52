// The Alarm Setup screen's keys that edit the alarm time, and the
// confirmation sound they and the power keys play.
#include "vigilo.h"

#include <pspthreadman.h>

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
