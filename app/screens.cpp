// Drawing of the two screens: the background, the title, the clock face they
// share, and each screen's heading, remaining time, AM/PM mark and key help.
// These only draw: the texts they show were made by the frame's steps.
#include "vigilo.h"

#include <graphics.h>
#include <intraFont.h>
#include <pspgu.h>

// Colours are 0xAABBGGRR.
static const unsigned int TITLE_COLOR = 0xff78e7e8; // pale yellow
// The top byte is opacity: 0xaf is 175 of 255, so the background shows through. HELP_COLOR is the
// same grey, more opaque.
static const unsigned int DEBUG_COLOR = 0xaf9c9c9c; // grey
static const unsigned int ARMED_COLOR = 0xc80000ff; // red
static const unsigned int BLACK = 0xff000000;
static const unsigned int HELP_COLOR = 0xcd9c9c9c;      // grey
static const unsigned int REMAINING_COLOR = 0xff16d1fc; // amber

void drawBackground(const LoopState *s) {
    // The texture format is GU state that lasts between draws, so it is set for the 32-bit picture
    // before each blit.
    sceGuTexMode(GU_PSM_8888, 0, 0, 1);
    blit(s->BGimage, 0.0f, 0.0f);
}

void drawTitle(const LoopState *s) {
    intraFontSetStyle(s->ltn[4], 1.0f, TITLE_COLOR, 0x96000000, INTRAFONT_ALIGN_CENTER);
    intraFontPrint(s->ltn[4], 240.0f, 45.0f, "Vigilo");
}

// The state is const here, so the x is returned; vigiloFrame stores it in oldsize for drawAmPm.
int drawClockFace(const LoopState *s) {
    intraFont *ltn4 = s->ltn[4];
    intraFont *ltn8 = s->ltn[8];

    intraFontSetStyle(ltn8, 0.6f, DEBUG_COLOR, 0x28000000, INTRAFONT_ALIGN_LEFT);
    intraFontPrintf(ltn8, 10.0f, 10.0f, "C24 %d C %d A24 %d A %d", s->currTime24.hour, s->currTime.hour,
                    s->AlarmTime24.hour, s->AlarmTime.hour);
    // Zero hides this row. Any other result stays until another arming or failed store replaces
    // it; -1 would read "0xFFFFFFFF -1".
    if (s->writealarmRetcode != 0)
        intraFontPrintf(ltn8, 10.0f, 20.0f, "0x%X %d", (unsigned int)s->writealarmRetcode, s->writealarmRetcode);

    // These fields were copied at arming, so later edits to AlarmTime leave them alone. Nothing is
    // padded: 7:05:09 shows as "7:5.9".
    if (s->AlarmSetup != 0) {
        intraFontSetStyle(ltn8, 1.0f, ARMED_COLOR, 0x46000000, INTRAFONT_ALIGN_LEFT);
        if (s->AlarmSetup == 1)
            intraFontPrintf(ltn8, 400.0f, 72.0f, "%d:%d.%d AM", s->alarmsethr, s->alarmsetmin, s->alarmsetsec);
        else
            intraFontPrintf(ltn8, 400.0f, 72.0f, "%d:%d.%d PM", s->alarmsethr, s->alarmsetmin, s->alarmsetsec);
    }

    intraFontSetStyle(ltn4, 1.8f, s->timecolor, 0x64000000, INTRAFONT_ALIGN_CENTER);
    float end = intraFontPrint(ltn4, 220.0f, 140.0f, s->timeStr);
    // The cast drops the fraction: an end of 300.7 gives 310.
    int x = (int)(end + 10.0f);

    // The seconds follow the large time on the same baseline.
    intraFontSetStyle(ltn4, 1.2f, s->timecolor, 0x64000000, INTRAFONT_ALIGN_LEFT);
    char text[16];
    // showmillisecs survives the switch to Alarm Setup, where neither branch then runs: no seconds
    // are drawn and x stays just past the large time.
    if (s->showmillisecs == 0) {
        formatTwoDigits(text, sizeof text, s->displayTime->seconds);
        x = (int)intraFontPrint(ltn4, (float)x, 140.0f, text);
    } else if (s->timeDisplaymode) {
        // clockFaceTexts fills millisecStr under this same condition, earlier in the frame.
        // Seconds 7 with "5" give "07.05".
        formatSecondsHundredths(text, sizeof text, s->displayTime->seconds, s->millisecStr);
        x = (int)intraFontPrint(ltn4, (float)x, 140.0f, text);
    }
    return x;
}

void drawHeading(const LoopState *s) {
    intraFontSetStyle(s->ltn[0], 0.7f, BLACK, 0x32ffffff, INTRAFONT_ALIGN_CENTER);
    intraFontPrint(s->ltn[0], 240.0f, 230.0f, s->timeDisplaymode ? "Time View" : "Alarm Setup");
}

void drawRemaining(const LoopState *s) {
    intraFontSetStyle(s->ltn[0], 0.9f, REMAINING_COLOR, 0x28ffffff, INTRAFONT_ALIGN_CENTER);
    char remaining[64];
    // remainingStep must run first. At 10:30 an alarm for 10:10 is -1200 s, which floors to -1
    // hours and 40 minutes and gets the invalid text.
    formatRemaining(remaining, sizeof remaining, s->hoursrem, s->minutesrem);
    intraFontPrint(s->ltn[0], 240.0f, 175.0f, remaining);
}

void drawAmPm(const LoopState *s) {
    int am = s->timeDisplaymode ? s->TimeAM : s->AlarmAM;
    intraFontSetStyle(s->ltn[8], 1.4f, BLACK, 0x32ffffff, INTRAFONT_ALIGN_LEFT);
    // oldsize must already hold this frame's drawClockFace result, or the mark would sit where the
    // previous frame's text ended.
    intraFontPrint(s->ltn[8], (float)(s->oldsize + 10), 140.0f, am == 1 ? "AM" : "PM");
}

void drawHelpLines(const LoopState *s) {
    intraFont *ltn8 = s->ltn[8];
    intraFontSetStyle(ltn8, 0.8f, HELP_COLOR, 0x28000000, INTRAFONT_ALIGN_LEFT);
    if (s->timeDisplaymode) {
        intraFontPrint(ltn8, 355.0f, 247.0f, "RTRIG: Alarm Set Mode");
        // START and SELECT act only on an armed alarm, so they are shown only then.
        if (s->AlarmSetup != 0) {
            intraFontPrint(ltn8, 25.0f, 247.0f, "START: Sleep(w/MP3 Alarm)");
            intraFontPrint(ltn8, 25.0f, 264.0f, "SELECT: Poweroff(Standby) Alarm");
        }
        intraFontPrint(ltn8, 355.0f, 264.0f, "TRIANGLE: Millisecs");
    } else {
        intraFontPrint(ltn8, 355.0f, 247.0f, "LTRIG: Time Display");
        // Held with UP or DOWN, it adds 0.1 s to each one-minute step; in Time View the same key
        // toggles the hundredths.
        intraFontPrint(ltn8, 355.0f, 264.0f, "TRIANGLE: Slower");
        intraFontPrint(ltn8, 25.0f, 264.0f, "CIRCLE: Set Alarm");
        // The alarm is set one minute ahead of the clock: 10:15 gives 10:16.
        intraFontPrint(ltn8, 25.0f, 247.0f, "SQUARE: Current time");
    }
}
