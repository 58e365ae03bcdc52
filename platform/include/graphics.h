/* Graphics helper: double-buffered 32-bit frames in VRAM, PNG images, blits. */
#ifndef GRAPHICS_H
#define GRAPHICS_H
#include "psptypes.h"

#define SCREEN_WIDTH 480
#define SCREEN_HEIGHT 272
#define PSP_LINE_SIZE 512

typedef u32 Color; /* 0xAABBGGRR */

typedef struct Image {
    int textureWidth; /* power of two, at least imageWidth */
    int textureHeight;
    int imageWidth;
    int imageHeight;
    Color *data; /* textureWidth x textureHeight pixels */
} Image;

PSP_API_BEGIN
void initGraphics(void);
void disableGraphics(void);
/* Reads a PNG through the handheld's storage; NULL when it cannot. At most 512 x 512. */
Image *loadImage(const char *filename);
void freeImage(Image *image);
void guStart(void);
void clearScreen(Color color);
/* Draws image with its top-left corner at (x, y), alpha-blended, clipped to the screen. */
void blit(Image *image, float x, float y);
/* The drawn buffer becomes the shown one at the next vertical blank. */
void flipScreen(void);
Color *getVramDrawBuffer(void);
Color *getVramDisplayBuffer(void);
PSP_API_END
#endif
