/* VigiloPoweroffSupport: started by the custom firmware at every start of the
 * handheld. Its one worker waits 7 s, reads the stored alarm time, the alarm
 * sound and the clock once, and when the start falls on the alarm time draws
 * a green clock icon over the screen and beeps until SQUARE is held. */
#include "wake.h"

#include <alarmtimefile.h>

#include <pspaudio.h>
#include <pspctrl.h>
#include <pspdisplay.h>
#include <pspimport.h>
#include <pspiofilemgr.h>
#include <pspmoduleinfo.h>
#include <psprtc.h>
#include <pspthreadman.h>

#include <string.h>

PSP_MODULE_INFO("VigiloPoweroffSupport", 0x1000, 1, 0);

/* Kernel-mode controller peek that sees every button: the latest sample, at once. */
PSP_IMPORT_NID("sceCtrl_driver", PSP_NID_SCECTRL_DRIVER_PEEK_BUFFER_POSITIVE, int, wake_ctrl_read,
               (SceCtrlData * pad, int count), (pad, count))
/* The display's current frame buffer. */
PSP_IMPORT_NID("sceDisplay_driver", PSP_NID_SCEDISPLAY_DRIVER_GET_FRAME_BUF, int, wake_get_frame_buf,
               (void **topaddr, int *bufferwidth, int *pixelformat, int sync),
               (topaddr, bufferwidth, pixelformat, sync))

namespace {

const int start_delay_us = 7000000;
const int pass_pause_us = 10;
const int first_pass_delay_us = 100000;

/* What an alarm pass keeps from pass to pass. */
struct Presentation {
    int first_pass_done;
    int beep_counter;
    int channel;
    void *top;
    int line_width;
    int pixel_format;
    int sync_word;
};

/* Draws the icon and takes one beep step; true when SQUARE dismisses. */
bool alarm_pass(Presentation *p, const SceCtrlData *pad, u8 *block) {
    if (!p->first_pass_done) {
        sceKernelDelayThread(first_pass_delay_us);
        p->channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, WAKE_BLOCK_SAMPLES, PSP_AUDIO_FORMAT_MONO);
        wake_get_frame_buf(&p->top, &p->line_width, &p->pixel_format, p->sync_word);
    }
    wake_draw_icon(p->top);
    wake_beep_step(&p->beep_counter, p->channel, block);
    p->first_pass_done = 1;
    if (pad->Buttons & PSP_CTRL_SQUARE) {
        sceAudioChRelease(p->channel);
        return true;
    }
    return false;
}

int wake_thread(SceSize args, void *argp) {
    (void)args;
    (void)argp;
    sceKernelDelayThread(start_delay_us);

    unsigned long alarm_hour = 0, alarm_minute = 0;
    /* A stored file is taken as it reads: one that holds no time of day never
     * rings (wake_alarm_due). */
    if (alarm_time_read(1, &alarm_hour, &alarm_minute) == ALARM_TIME_NONE) {
        sceKernelExitDeleteThread(0);
        return 0;
    }

    u8 sound[WAKE_BLOCK_BYTES];
    SceUID sound_fd = sceIoOpen(WAKE_SOUND_PATH, PSP_O_RDONLY, 0777);
    wake_load_sound(sound_fd, sound);

    pspTime reading;
    memset(&reading, 0, sizeof reading);
    sceRtcGetCurrentClockLocalTime(&reading);
    sceIoClose(sound_fd);

    Presentation p;
    memset(&p, 0, sizeof p);

    SceCtrlData pad;
    for (;;) {
        memset(&pad, 0, sizeof pad);
        wake_ctrl_read(&pad, 1);
        if (!wake_alarm_due(&reading, (u32)alarm_hour, (u32)alarm_minute)) break;
        if (alarm_pass(&p, &pad, sound)) break;
        sceKernelDelayThread(pass_pause_us);
    }
    sceKernelExitDeleteThread(0);
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int module_start(SceSize args, void *argp) {
    SceUID thid = sceKernelCreateThread("main_thread", wake_thread, 32, 0x10000, 0, NULL);
    if (thid >= 0) sceKernelStartThread(thid, args, argp);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int module_stop(SceSize args, void *argp) {
    (void)args;
    (void)argp;
    return 1;
}
