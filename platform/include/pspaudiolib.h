/* The SDK's audio helper: sets up audio output for the players. */
#ifndef PSPAUDIOLIB_H
#define PSPAUDIOLIB_H
#include "psptypes.h"

#define PSP_NUM_AUDIO_CHANNELS 4
#define PSP_NUM_AUDIO_SAMPLES 1024

typedef void (*pspAudioCallback_t)(void *buf, unsigned int reqn, void *pdata);

PSP_API_BEGIN
int pspAudioInit(void);
void pspAudioEnd(void);
void pspAudioSetChannelCallback(int channel, pspAudioCallback_t callback, void *pdata);
void pspAudioSetVolume(int channel, int left, int right);
PSP_API_END
#endif
