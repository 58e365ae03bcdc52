// Drawing of the two screens: the clock face they share, the Time View's
// texts and the Alarm Setup screen with its editing keys.
#include "vigilo.h"

#include <graphics.h>
#include <intraFont.h>
#include <pspctrl.h>
#include <pspgu.h>
#include <pspkernel.h>
#include <psprtc.h>

// Colours are 0xAABBGGRR.
static const unsigned int TITLE_COLOR = 0xff78e7e8;   // pale yellow
static const unsigned int DEBUG_COLOR = 0xaf9c9c9c;   // grey
static const unsigned int ARMED_COLOR = 0xc80000ff;   // red
static const unsigned int TIME_VIEW_COLOR = 0xff0cfc3d; // bright green
static const unsigned int ALARM_SETUP_COLOR = 0xff0000ff; // red
static const unsigned int BLACK = 0xff000000;
static const unsigned int HELP_COLOR = 0xcd9c9c9c;    // grey
static const unsigned int REMAINING_COLOR = 0xff16d1fc; // amber

void drawTitle(LoopState *s)
{
    intraFontSetStyle(s->ltn[4], 1.0f, TITLE_COLOR, 0x96000000, INTRAFONT_ALIGN_CENTER);
    intraFontPrint(s->ltn[4], 240.0f, 45.0f, "Vigilo");
}

void drawClockFace(LoopState *s)
{
    intraFont *ltn4 = s->ltn[4];
    intraFont *ltn8 = s->ltn[8];

    convertDisplayedTime(s);
    formatTimeStr(s->timeStr, sizeof s->timeStr, s->displayTime);

    intraFontSetStyle(ltn8, 0.6f, DEBUG_COLOR, 0x28000000, INTRAFONT_ALIGN_LEFT);
    intraFontPrintf(ltn8, 10.0f, 10.0f, "C24 %d C %d A24 %d A %d", s->currTime24.hour,
                    s->currTime.hour, s->AlarmTime24.hour, s->AlarmTime.hour);
    if (s->writealarmRetcode != 0)
        intraFontPrintf(ltn8, 10.0f, 20.0f, "0x%X %d", (unsigned int)s->writealarmRetcode,
                        s->writealarmRetcode);

    if (s->AlarmSetup != 0) {
        intraFontSetStyle(ltn8, 1.0f, ARMED_COLOR, 0x46000000, INTRAFONT_ALIGN_LEFT);
        if (s->AlarmSetup == 1)
            intraFontPrintf(ltn8, 400.0f, 72.0f, "%d:%d.%d AM", s->alarmsethr, s->alarmsetmin,
                            s->alarmsetsec);
        else
            intraFontPrintf(ltn8, 400.0f, 72.0f, "%d:%d.%d PM", s->alarmsethr, s->alarmsetmin,
                            s->alarmsetsec);
    }

    s->timecolor = s->timeDisplaymode ? TIME_VIEW_COLOR : ALARM_SETUP_COLOR;
    intraFontSetStyle(ltn4, 1.8f, s->timecolor, 0x64000000, INTRAFONT_ALIGN_CENTER);
    float end = intraFontPrint(ltn4, 220.0f, 140.0f, s->timeStr);
    s->oldsize = (int)(end + 10.0f);

    // The seconds follow the large time on the same baseline.
    intraFontSetStyle(ltn4, 1.2f, s->timecolor, 0x64000000, INTRAFONT_ALIGN_LEFT);
    char text[16];
    if (s->showmillisecs == 0) {
        formatTwoDigits(text, sizeof text, s->displayTime->seconds);
        s->oldsize = (int)intraFontPrint(ltn4, (float)s->oldsize, 140.0f, text);
    } else if (s->timeDisplaymode) {
        s->currmillisecs = hundredthsOf(s->currTime24.microseconds);
        formatMillisecStr(s->millisecStr, sizeof s->millisecStr, s->currmillisecs);
        formatSecondsHundredths(text, sizeof text, s->displayTime->seconds, s->millisecStr);
        s->oldsize = (int)intraFontPrint(ltn4, (float)s->oldsize, 140.0f, text);
    }
}

void drawTimeView(LoopState *s)
{
    intraFont *ltn8 = s->ltn[8];

    intraFontSetStyle(s->ltn[0], 0.7f, BLACK, 0x32ffffff, INTRAFONT_ALIGN_CENTER);
    intraFontPrint(s->ltn[0], 240.0f, 230.0f, "Time View");

    intraFontSetStyle(ltn8, 1.4f, BLACK, 0x32ffffff, INTRAFONT_ALIGN_LEFT);
    intraFontPrint(ltn8, (float)(s->oldsize + 10), 140.0f, s->TimeAM == 1 ? "AM" : "PM");

    intraFontSetStyle(ltn8, 0.8f, HELP_COLOR, 0x28000000, INTRAFONT_ALIGN_LEFT);
    intraFontPrint(ltn8, 355.0f, 247.0f, "RTRIG: Alarm Set Mode");
    // START and SELECT act only on an armed alarm, so they are shown only then.
    if (s->AlarmSetup != 0) {
        intraFontPrint(ltn8, 25.0f, 247.0f, "START: Sleep(w/MP3 Alarm)");
        intraFontPrint(ltn8, 25.0f, 264.0f, "SELECT: Poweroff(Standby) Alarm");
    }
    intraFontPrint(ltn8, 355.0f, 264.0f, "TRIANGLE: Millisecs");
}

void drawAlarmSetup(LoopState *s, const VigiloCalls *calls)
{
    intraFont *ltn0 = s->ltn[0];
    intraFont *ltn8 = s->ltn[8];

    intraFontSetStyle(ltn0, 0.7f, BLACK, 0x32ffffff, INTRAFONT_ALIGN_CENTER);
    intraFontPrint(ltn0, 240.0f, 230.0f, "Alarm Setup");

    remainingTime(&s->currTime24, &s->AlarmTime24, &s->hoursrem, &s->minutesrem);
    intraFontSetStyle(ltn0, 0.9f, REMAINING_COLOR, 0x28ffffff, INTRAFONT_ALIGN_CENTER);
    char remaining[64];
    formatRemaining(remaining, sizeof remaining, s->hoursrem, s->minutesrem);
    intraFontPrint(ltn0, 240.0f, 175.0f, remaining);

    // The edits show from the next frame: this frame's texts are drawn already.
    alarmSetupKeys(s, calls);

    intraFontSetStyle(ltn8, 1.4f, BLACK, 0x32ffffff, INTRAFONT_ALIGN_LEFT);
    intraFontPrint(ltn8, (float)(s->oldsize + 10), 140.0f, s->AlarmAM == 1 ? "AM" : "PM");

    intraFontSetStyle(ltn8, 0.8f, HELP_COLOR, 0x28000000, INTRAFONT_ALIGN_LEFT);
    intraFontPrint(ltn8, 355.0f, 247.0f, "LTRIG: Time Display");
    intraFontPrint(ltn8, 355.0f, 264.0f, "TRIANGLE: Slower");
    intraFontPrint(ltn8, 25.0f, 264.0f, "CIRCLE: Set Alarm");
    intraFontPrint(ltn8, 25.0f, 247.0f, "SQUARE: Current time");
}

void drawFrame(LoopState *s, const VigiloCalls *calls)
{
    sceKernelDcacheWritebackAll();
    guStart();
    clearScreen(0);

    sceCtrlPeekBufferPositive(&s->positive, 1);
    samplePresses(s);

    sceGuTexMode(GU_PSM_8888, 0, 0, 1);
    blit(s->BGimage, 0.0f, 0.0f);

    drawTitle(s);
    ringingStep(s, calls);

    sceRtcGetCurrentClockLocalTime(&s->currTime24);
    copyClockReading(s);

    drawClockFace(s);
    if (s->timeDisplaymode)
        drawTimeView(s);
    else
        drawAlarmSetup(s, calls);
}

void finishFrame(void)
{
    sceGuFinish();
    sceGuSync(0, 0);
    flipScreen();
}
