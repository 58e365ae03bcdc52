/* The wake-alarm plugin's working parts: reading the alarm sound, the wake
 * test, the clock icon and the beep step (the alarm time is read by
 * alarm_time_read, alarmtimefile.h). The worker in main.cpp calls them in
 * order; each one is small enough to check on its own. */
#ifndef VIGILO_PLUGIN_WAKE_H
#define VIGILO_PLUGIN_WAKE_H
#include <psptypes.h>
#include <psprtc.h>

/* The user's alarm sound (the alarm time file: alarmtimefile.h). */
#define WAKE_SOUND_PATH "ms0:/seplugins/alarm.wav"

/* One block of output: 1152 mono 16-bit samples. */
#define WAKE_BLOCK_SAMPLES 1152
#define WAKE_BLOCK_BYTES (WAKE_BLOCK_SAMPLES * 2)
/* At most this many bytes of the sound file are loaded. */
#define WAKE_SOUND_MAX_BYTES 1776

/* Beep cycle: this many blocks back to back, then one silent pass. */
#define WAKE_BEEP_BLOCKS 34
#define WAKE_SILENCE_US 500000
#define WAKE_BEEP_VOLUME 0x8000

/* Every pixel of the icon gets this word (opaque green, 0xAABBGGRR). */
#define WAKE_ICON_COLOUR 0xff00ff00u
/* Pixels per frame-buffer line that the icon assumes, whatever the display says. */
#define WAKE_ICON_LINE 512

/* Loads the sound file open on fd into sound, which is one block long: its
 * first WAKE_SOUND_MAX_BYTES bytes at most, zeros beyond what was loaded. A
 * failed open (negative fd) leaves the whole block silent. */
void wake_load_sound(SceUID fd, u8 sound[WAKE_BLOCK_BYTES]);

/* Whether the clock reading lies within one minute, before or after, of the
 * stored alarm time, counted round the clock. A stored 24:00 is midnight;
 * any other time outside 00:00 to 23:59 never rings. */
int wake_alarm_due(const pspTime *reading, u32 alarm_hour, u32 alarm_minute);

/* Draws the green clock icon into a 32-bit frame buffer whose first pixel
 * is at top, assuming lines of WAKE_ICON_LINE pixels. */
void wake_draw_icon(void *top);

/* One step of the beep cycle: counts the pass; passes 1 to 34 play the block
 * on the channel (waiting until the channel takes it), pass 35 waits 0.5 s in
 * silence and starts the cycle again. */
void wake_beep_step(int *beep_counter, int channel, void *block);

#endif
