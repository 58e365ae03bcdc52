// One frame of Vigilo's loop. What a frame draws shows the state as the
// previous frame left it, updated only by this frame's clock reading, the
// ringing step and the Alarm Setup keys, which act while the screen is drawn;
// a change made by the keys after the drawing shows from the next frame on.
#include "vigilo.h"

#include <graphics.h>
#include <pspctrl.h>
#include <pspgu.h>
#include <pspkernel.h>
#include <psprtc.h>

void vigiloFrame(LoopState *s) {
    // Begin the frame's drawing on a cleared screen.
    sceKernelDcacheWritebackAll();
    guStart();
    clearScreen(0);

    // One controller sample, and the buttons newly pressed in it.
    sceCtrlPeekBufferPositive(&s->positive, 1);
    samplePresses(s);

    drawBackground(s);
    drawTitle(s);
    ringingStep(s); // it may stop the alarm

    // The clock, read exactly once per frame.
    sceRtcGetCurrentClockLocalTime(&s->currTime24);
    copyClockReading(s);

    clockFaceTexts(s);
    s->oldsize = drawClockFace(s);

    // The screen's own part; in Alarm Setup its editing keys act after the
    // time remaining is drawn, and their edits show from the next frame.
    drawHeading(s);
    if (s->timeDisplaymode == 0) {
        remainingStep(s);
        drawRemaining(s);
        alarmSetupKeys(s);
    }
    drawAmPm(s);
    drawHelpLines(s);

    // Mode keys, arming, sleep, the per-frame standbyQor, LEFT, standby.
    frameKeys(s);

    // The drawn frame is finished and becomes the shown one.
    sceGuFinish();
    sceGuSync(0, 0);
    flipScreen();
}
