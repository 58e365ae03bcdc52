/* Vigilo: the loop state that main keeps from frame to frame, the steps of a
 * frame that change it, the screens that draw it, and the frame itself.
 *
 * The rules of the clock (12-hour form, texts, remaining time, editing keys,
 * alarm time file, arming, power actions) are plain functions on LoopState
 * that call the handheld directly; their tests link calls of their own in the
 * handheld's place. */
#ifndef VIGILO_H
#define VIGILO_H

#include <stddef.h>

#include <graphics.h>
#include <intraFont.h>
#include <pgeWav.h>
#include <pspctrl.h>
#include <psprtc.h>
#include <psptypes.h>

#include <alarmtimefile.h>

/* The loop state: locals of main that live from frame to frame. It holds
 * pointers into itself (displayTime, displayTime24), so it is never copied. */
typedef struct LoopState {
    SceCtrlData positive;     /* this frame's sample: buttons held */
    SceCtrlData lastpositive; /* the previous frame's sample */
    SceCtrlData presses;      /* Buttons: newly pressed this frame */

    pspTime currTime24;     /* the clock, read every frame */
    pspTime currTime;       /* its 12-hour copy */
    pspTime AlarmTime24;    /* the alarm being set; hour 24 minute 0 is midnight */
    pspTime AlarmTime;      /* its 12-hour copy */
    pspTime *displayTime;   /* currTime in Time View, AlarmTime in Alarm Setup */
    pspTime *displayTime24; /* currTime24 or AlarmTime24 */

    int timeDisplaymode;                      /* 1 = Time View, 0 = Alarm Setup */
    int showmillisecs;                        /* Time View shows hundredths instead of seconds */
    int TimeAM;                               /* 1 when the current time is AM */
    int AlarmAM;                              /* 1 when the alarm time is AM */
    int AlarmSetup;                           /* 0 not armed, 1 armed for AM, 2 armed for PM */
    int alarmsethr, alarmsetmin, alarmsetsec; /* armed time, 12-hour form */
    int RightNowAlarm;                        /* nonzero while the MP3 alarm rings */
    int writealarmRetcode;                    /* result of the last writeAlarmQor, or the alarm
                                 time file's write error */
    float hoursrem;                           /* whole hours until the alarm (floor) */
    float minutesrem;                         /* minutes beyond hoursrem, with fraction */
    int onceonly;                             /* alarm time file: 0 not tried, 3 read, -3 not found */
    int copyalarmhr, copyalarmmin;            /* what the alarm time file held */
    int retcodea;                             /* this frame's standbyQor result */
    SceUID fid;                               /* the alarm time file while it is open */
    char temp[6];                             /* the alarm time file's field buffer */

    char timeStr[30];       /* the large time */
    char millisecStr[5];    /* the hundredths */
    float currmillisecs;    /* hundredths of the current second */
    int oldsize;            /* x where the large-time line continues */
    unsigned int timecolor; /* colour of the large time and its seconds */

    intraFont *ltn[9]; /* fonts by number: ltn[0], ltn[4], ltn[8] */
    Image *BGimage;    /* background picture */
    pgeWav *AlarmSet;  /* confirmation sound */
} LoopState;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- clock face (clockface.cpp) ---- */

/* Copies hour, minutes and seconds; leaves Dst's other fields alone. */
void DuplicateTIMES(pspTime *Src, pspTime *Dst);
/* Rewrites displayTime's hour in 12-hour form from displayTime24's hour and
 * gives 1 for AM, 0 for PM: 0 and 24 are 12 AM, 12 is 12 PM. */
int twelveHour(pspTime *displayTime, const pspTime *displayTime24);
/* The large time, "hh : mm". */
void formatTimeStr(char *timeStr, size_t size, const pspTime *time);
/* A number with a leading 0 below 10: seconds, and the alarm time file's fields. */
void formatTwoDigits(char *text, size_t size, int value);
/* Hundredths of the current second from its microseconds (0 to just under 100). */
float hundredthsOf(u32 microseconds);
/* The hundredths as whole digits, never "100". */
void formatMillisecStr(char *millisecStr, size_t size, float currmillisecs);
/* Seconds and hundredths, "ss.hh". */
void formatSecondsHundredths(char *text, size_t size, int seconds, const char *millisecStr);
/* After the clock is read into currTime24: the 12-hour copies start equal. */
void copyClockReading(LoopState *s);
/* The 12-hour conversion of the shown pair, setting TimeAM or AlarmAM. */
void convertDisplayedTime(LoopState *s);
/* The conversion above, then the texts and colour of the large time (and the
 * hundredths when Time View shows them), ready for drawClockFace. */
void clockFaceTexts(LoopState *s);

/* ---- the two screens (modes.cpp) ---- */

/* The loop state at start-up: zeroed, in Time View. */
void initLoopState(LoopState *s);
void showTimeView(LoopState *s);
/* Alarm Setup at the alarm time file's time (read at the first entry of a
 * run), or else at the current time plus one minute. */
void enterAlarmSetup(LoopState *s);

/* ---- the time remaining until the alarm (remaining.cpp) ---- */

/* Seconds from the current time to the alarm; the alarm falls on the next
 * day only when its hour is below the current hour. */
int secondsUntilAlarm(const pspTime *currTime24, const pspTime *AlarmTime24);
void remainingTime(const pspTime *currTime24, const pspTime *AlarmTime24, float *hoursrem, float *minutesrem);
/* "%.0f hours %.0f'' remaining.", with the invalid variant. */
void formatRemaining(char *text, size_t size, float hoursrem, float minutesrem);
/* Alarm Setup: hoursrem and minutesrem from this frame's clock reading. */
void remainingStep(LoopState *s);

/* ---- Alarm Setup's editing keys (alarmsetup.cpp) ---- */

void alarmStepUp(pspTime *AlarmTime24);
void alarmStepDown(pspTime *AlarmTime24);
/* One minute later, hour + 1 after minute 59 (23:59 gives 24:00). */
void advanceOneMinute(pspTime *time);
/* UP, DOWN (TRIANGLE slows them) and SQUARE of the Alarm Setup screen. */
void alarmSetupKeys(LoopState *s);
/* The confirmation sound once, then 0.7 s of standing still. */
void confirmationSound(LoopState *s);

/* ---- alarm time file (alarmfile.cpp) ---- */

/* The alarm time for Alarm Setup (alarm_time_read): nonzero when a time of
 * day was read into hour and minute; a stored file that holds none counts as
 * no file. */
int readAlarmFile(unsigned long *hour, unsigned long *minute);
/* Stores AlarmTime24's hour and minute as exactly 4 bytes. Gives 0 when the
 * reader (alarm_time_read, as the plugin at its next start) gives the new
 * time, else the error that kept it from being stored: then no file on the
 * stick gives it, and the previous file stays unless the store had removed
 * it. After a store that gives 0 with a working stick, exactly one file has
 * the stored file's name, whatever its case. */
int writeAlarmFile(LoopState *s);

/* ---- the MP3 alarm ringing (ringing.cpp) ---- */

/* A: MP3_Play every frame while RightNowAlarm is set; CIRCLE held in Time
 * View pauses it and disarms. */
void ringingStep(LoopState *s);

/* ---- arming and power actions (alarm.cpp) ---- */

/* The counter value to arm: C + 2 x S - 4, with 32-bit wrap-around. */
int armingValue(int C, int S);
void armingStep(LoopState *s);  /* B: CIRCLE in Alarm Setup */
void sleepStep(LoopState *s);   /* C: START */
void standbyStep(LoopState *s); /* D: SELECT */

/* ---- keys (keys.cpp) ---- */

/* After the sample is taken into s->positive: newly pressed buttons. */
void samplePresses(LoopState *s);
/* TRIANGLE, LTRIGGER, RTRIGGER, in that order. */
void modeKeys(LoopState *s);
/* LEFT: the last standbyQor result for 3 s. */
void leftKey(LoopState *s);
/* Everything after the drawing: mode keys, arming, sleep, the per-frame
 * standbyQor, LEFT, standby. */
void frameKeys(LoopState *s);

/* ---- drawing (screens.cpp): these only draw the state they are given ---- */

void drawBackground(const LoopState *s);
void drawTitle(const LoopState *s);
/* Debug and alarm lines, the large time and its seconds or hundredths; gives
 * the x at which the large time's line continues. */
int drawClockFace(const LoopState *s);
/* "Time View" or "Alarm Setup". */
void drawHeading(const LoopState *s);
/* Alarm Setup: the time remaining until the alarm. */
void drawRemaining(const LoopState *s);
/* AM or PM after the large time: TimeAM in Time View, AlarmAM in Alarm Setup. */
void drawAmPm(const LoopState *s);
/* The keys of the screen shown. */
void drawHelpLines(const LoopState *s);

/* ---- the frame (loop.cpp) ---- */

/* One frame of the loop, its steps in order, up to the drawn frame being
 * shown; main waits for the vertical blank after it. */
void vigiloFrame(LoopState *s);

#ifdef __cplusplus
}
#endif

#endif
