/* The display: frame buffers in VRAM and the vertical blank. */
#ifndef PSPDISPLAY_H
#define PSPDISPLAY_H
#include "psptypes.h"

enum PspDisplayPixelFormats {
    PSP_DISPLAY_PIXEL_FORMAT_565 = 0,
    PSP_DISPLAY_PIXEL_FORMAT_5551 = 1,
    PSP_DISPLAY_PIXEL_FORMAT_4444 = 2,
    PSP_DISPLAY_PIXEL_FORMAT_8888 = 3
};

enum PspDisplaySetBufSync { PSP_DISPLAY_SETBUF_IMMEDIATE = 0, PSP_DISPLAY_SETBUF_NEXTFRAME = 1 };

#define PSP_SCREEN_WIDTH 480
#define PSP_SCREEN_HEIGHT 272
#define PSP_LINE_SIZE 512

PSP_API_BEGIN
int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void *topaddr, int bufferwidth, int pixelformat, int sync);
int sceDisplayGetFrameBuf(void **topaddr, int *bufferwidth, int *pixelformat, int sync);
int sceDisplayWaitVblankStart(void);
int sceDisplayWaitVblankStartCB(void);
unsigned int sceDisplayGetVcount(void);
/* Start and size of the 2 MiB of VRAM. */
void *sceGeEdramGetAddr(void);
unsigned int sceGeEdramGetSize(void);
PSP_API_END

/* The current frame buffer, as sceDisplayGetFrameBuf gives it, for kernel-mode
 * callers. Modules import it from "sceDisplay_driver" by this identifier. */
#define PSP_NID_SCEDISPLAY_DRIVER_GET_FRAME_BUF 0xE56B11BAu

#endif
