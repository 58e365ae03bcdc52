/* Audio output: 8 hardware channels at 44,100 Hz. */
#ifndef PSPAUDIO_H
#define PSPAUDIO_H
#include "psptypes.h"

#define PSP_AUDIO_VOLUME_MAX 0x8000
#define PSP_AUDIO_CHANNEL_MAX 8
#define PSP_AUDIO_NEXT_CHANNEL (-1)
#define PSP_AUDIO_SAMPLE_MIN 64
#define PSP_AUDIO_SAMPLE_MAX 65472
#define PSP_AUDIO_SAMPLE_ALIGN(s) (((s) + 63) & ~63)
#define PSP_AUDIO_FREQUENCY 44100

enum PspAudioFormats { PSP_AUDIO_FORMAT_STEREO = 0, PSP_AUDIO_FORMAT_MONO = 0x10 };

PSP_API_BEGIN
int sceAudioChReserve(int channel, int samplecount, int format);
int sceAudioChRelease(int channel);
/* Queues one buffer; returns once the buffer before it has drained. */
int sceAudioOutputBlocking(int channel, int vol, void *buf);
int sceAudioOutputPannedBlocking(int channel, int leftvol, int rightvol, void *buf);
int sceAudioGetChannelRestLen(int channel);
int sceAudioSetChannelDataLen(int channel, int samplecount);
PSP_API_END
#endif
