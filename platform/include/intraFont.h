/* Text renderer for the system fonts at flash0:/font/. */
#ifndef INTRAFONT_H
#define INTRAFONT_H
#include "psptypes.h"

#define INTRAFONT_ALIGN_LEFT 0x00000000
#define INTRAFONT_ALIGN_CENTER 0x00000200
#define INTRAFONT_ALIGN_RIGHT 0x00000400
#define INTRAFONT_CACHE_ASCII 0x00008000

typedef struct intraFont intraFont; /* opaque to programs */

PSP_API_BEGIN
int intraFontInit(void);
void intraFontShutdown(void);
/* NULL when the font cannot be loaded. */
intraFont *intraFontLoad(const char *filename, unsigned int options);
void intraFontUnload(intraFont *font);
void intraFontSetStyle(intraFont *font, float size, unsigned int color, unsigned int shadowColor, unsigned int options);
/* y is the baseline; returns the x just past the drawn text. */
float intraFontPrint(intraFont *font, float x, float y, const char *text);
float intraFontPrintf(intraFont *font, float x, float y, const char *text, ...) __attribute__((format(printf, 4, 5)));
float intraFontMeasureText(intraFont *font, const char *text);
PSP_API_END
#endif
