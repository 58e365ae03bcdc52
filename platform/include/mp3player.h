/* MP3 player: decodes a tune on a thread of its own onto one audio channel. */
#ifndef MP3PLAYER_H
#define MP3PLAYER_H
#include "psptypes.h"

PSP_API_BEGIN
void MP3_Init(int channel);
/* Nonzero when the tune was loaded. */
int MP3_Load(const char *filename);
/* Starts the tune, or keeps it playing; it starts again when it ends. */
int MP3_Play(void);
void MP3_Pause(void);
int MP3_Stop(void);
void MP3_End(void);
void MP3_FreeTune(void);
int MP3_EndOfStream(void);
PSP_API_END
#endif
