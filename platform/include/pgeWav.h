/* WAV player: sound effects played through the audio channels. */
#ifndef PGEWAV_H
#define PGEWAV_H
#include "psptypes.h"

typedef struct pgeWav pgeWav; /* opaque to programs */

PSP_API_BEGIN
int pgeWavInit(void);
void pgeWavShutdown(void);
/* NULL when the file cannot be loaded. */
pgeWav *pgeWavLoad(const char *filename);
void pgeWavDestroy(pgeWav *wav);
/* Plays from the start; playing again restarts the sound. */
int pgeWavPlay(pgeWav *wav);
void pgeWavStop(pgeWav *wav);
void pgeWavStopAll(void);
void pgeWavLoop(pgeWav *wav, unsigned int loop);
void pgeWavVolume(pgeWav *wav, unsigned char leftvolume, unsigned char rightvolume);
PSP_API_END
#endif
