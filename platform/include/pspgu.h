/* The graphics unit calls that programs make around their frames. */
#ifndef PSPGU_H
#define PSPGU_H
#include "psptypes.h"

#define GU_PSM_5650 0
#define GU_PSM_5551 1
#define GU_PSM_4444 2
#define GU_PSM_8888 3
#define GU_DIRECT 0
#define GU_SYNC_FINISH 0
#define GU_SYNC_WAIT 0

PSP_API_BEGIN
void sceGuStart(int cid, void *list);
int sceGuFinish(void);
int sceGuSync(int mode, int what);
void sceGuTexMode(int tpsm, int maxmips, int a2, int swizzle);
PSP_API_END
#endif
