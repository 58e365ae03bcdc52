// The keys a frame reads: the buttons newly pressed in its sample, and the
// keys handled after its drawing (the screen keys, arming, sleep, LEFT and
// standby, in that order).
#include "vigilo.h"

#include <noxmod.h>
#include <pspdebug.h>
#include <pspthreadman.h>

void samplePresses(LoopState *s) {
    s->presses.Buttons = s->positive.Buttons & ~s->lastpositive.Buttons;
    s->lastpositive = s->positive;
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
