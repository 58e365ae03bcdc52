#include "wake.h"

#include <alarmtimefile.h>

#include <pspaudio.h>
#include <pspiofilemgr.h>
#include <pspthreadman.h>

#include <string.h>

void wake_load_sound(SceUID fd, u8 sound[WAKE_BLOCK_BYTES]) {
    memset(sound, 0, WAKE_BLOCK_BYTES);
    u32 size = (u32)sceIoLseek(fd, 0, PSP_SEEK_END);
    sceIoLseek(fd, 0, PSP_SEEK_SET);
    /* A longer file, or an error code read as a size, loads the first part. */
    if (size > WAKE_SOUND_MAX_BYTES) size = WAKE_SOUND_MAX_BYTES;
    if (size > 0) sceIoRead(fd, sound, size);
}

int wake_alarm_due(const pspTime *reading, u32 alarm_hour, u32 alarm_minute) {
    const int day = 24 * 60;
    if (!alarm_time_of_day(alarm_hour, alarm_minute)) return 0;
    /* 24:00 is midnight, minute 0 of the day. */
    int stored = (int)(alarm_hour * 60 + alarm_minute) % day;
    int now = (reading->hour * 60 + reading->minutes) % day;
    /* The handheld comes on a little before the armed second and the clock is
     * read some seconds later, so the reading may fall in the minute before,
     * the stored minute or the one after, across an hour or midnight. */
    int after = ((now - stored) % day + day) % day;
    return after == 0 || after == 1 || after == day - 1;
}

namespace {

struct IconPart {
    int x0, x1, y0, y1; /* inclusive */
};

/* The frame, the two hands from (240, 134), and the knob above the frame. */
const IconPart icon_parts[] = {
    {220, 259, 116, 118}, /* top bar */
    {220, 222, 116, 150}, /* left bar */
    {220, 259, 148, 150}, /* bottom bar */
    {257, 259, 116, 150}, /* right bar */
    {240, 240, 121, 134}, /* vertical hand */
    {240, 249, 134, 135}, /* horizontal hand */
    {236, 244, 111, 115}, /* knob */
};

} // namespace

void wake_draw_icon(void *top) {
    u32 *pixels = (u32 *)top;
    for (const IconPart &part : icon_parts)
        for (int y = part.y0; y <= part.y1; y++)
            for (int x = part.x0; x <= part.x1; x++) pixels[y * WAKE_ICON_LINE + x] = WAKE_ICON_COLOUR;
}

void wake_beep_step(int *beep_counter, int channel, void *block) {
    *beep_counter += 1;
    if (*beep_counter <= WAKE_BEEP_BLOCKS) {
        sceAudioOutputBlocking(channel, WAKE_BEEP_VOLUME, block);
    } else {
        sceKernelDelayThread(WAKE_SILENCE_US);
        *beep_counter = 0;
    }
}
