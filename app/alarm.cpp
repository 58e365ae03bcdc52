// Arming the system controller's alarm, and the two power actions that use
// it: sleep with the MP3 alarm, standby with the plugin alarm.
#include "vigilo.h"

#include <noxmod.h>
#include <pgeWav.h>
#include <psppower.h>
#include <pspthreadman.h>

int armingValue(int C, int S) {
    // The counter runs at 2 per second; arming 2 s early lets the plugin, which
    // reads the clock some seconds after power-on, find the stored minute.
    // Unsigned arithmetic wraps like the 32-bit counter.
    return (int)((unsigned int)C + 2u * (unsigned int)S - 4u);
}

void armingStep(LoopState *s) {
    if (!(s->presses.Buttons & PSP_CTRL_CIRCLE) || s->timeDisplaymode != 0) return;
    int C = readClockQor();
    // Seconds from this frame's clock reading to the alarm time, by the same
    // next-day rule as the remaining time on screen.
    int S = secondsUntilAlarm(&s->currTime24, &s->AlarmTime24);
    s->writealarmRetcode = writeAlarmQor(armingValue(C, S));
    // An alarm the library refused is not armed: nothing would wake the
    // handheld, so START and SELECT must not offer to sleep on it.
    if (s->writealarmRetcode < 0) {
        s->AlarmSetup = 0;
        s->alarmsethr = 0;
        s->alarmsetmin = 0;
        s->alarmsetsec = 0;
        return;
    }
    s->AlarmSetup = s->AlarmAM ? 1 : 2;
    confirmationSound(s);
    s->alarmsethr = s->AlarmTime.hour;
    s->alarmsetmin = s->AlarmTime.minutes;
    s->alarmsetsec = s->AlarmTime.seconds;
    showTimeView(s);
}

void sleepStep(LoopState *s) {
    if (!(s->presses.Buttons & PSP_CTRL_START) || s->AlarmSetup == 0) return;
    confirmationSound(s);
    scePowerRequestSuspend();
    // The handheld sleeps during this wait; it ends after the wake, whatever
    // caused it, and the tune rings from the next frame.
    sceKernelDelayThread(1000000);
    s->RightNowAlarm = 25;
}

void standbyStep(LoopState *s) {
    if (!(s->presses.Buttons & PSP_CTRL_SELECT) || s->AlarmSetup == 0) return;
    // A time that could not be stored would not ring: its code shows in row 3
    // instead, with no confirmation and no standby. The hardware alarm stays
    // armed, so SELECT may try again and START still sleeps on it.
    int stored = writeAlarmFile(s);
    if (stored < 0) {
        s->writealarmRetcode = stored;
        return;
    }
    sceKernelDelayThread(1000000);
    confirmationSound(s);
    standbyQor();
    scePowerRequestStandby();
    sceKernelDelayThread(1000000);
}
