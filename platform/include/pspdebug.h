/* The debug text screen: 8x8 glyphs in a 68 x 34 grid, written straight into
 * the displayed frame buffer. */
#ifndef PSPDEBUG_H
#define PSPDEBUG_H
#include "psptypes.h"

PSP_API_BEGIN
void pspDebugScreenInit(void);
void pspDebugScreenClear(void);
void pspDebugScreenSetTextColor(u32 color);
void pspDebugScreenSetBackColor(u32 color);
void pspDebugScreenSetXY(int x, int y);
int pspDebugScreenGetX(void);
int pspDebugScreenGetY(void);
void pspDebugScreenPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int pspDebugScreenPrintData(const char *buff, int size);
PSP_API_END
#endif
