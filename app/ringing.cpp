// The MP3 alarm after a wake from sleep: it rings every frame until CIRCLE
// is held in Time View.
#include "vigilo.h"

#include <mp3player.h>

void ringingStep(LoopState *s) {
    if (s->RightNowAlarm == 0) return;
    MP3_Play();
    // Held, not only freshly pressed: CIRCLE held through the wake stops it.
    if ((s->positive.Buttons & PSP_CTRL_CIRCLE) && s->timeDisplaymode) {
        MP3_Pause();
        s->AlarmSetup = 0;
        s->alarmsethr = 0;
        s->alarmsetmin = 0;
        s->alarmsetsec = 0;
        s->RightNowAlarm = 0;
    }
}
