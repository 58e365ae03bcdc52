/* Loading and starting modules. */
#ifndef PSPMODULEMGR_H
#define PSPMODULEMGR_H
#include "psptypes.h"

/* Declares the C calls that load a module by path, then start, stop and unload it by the id
   loading returns. */
PSP_API_BEGIN
SceUID sceKernelLoadModule(const char *path, int flags, void *option);
int sceKernelStartModule(SceUID modid, SceSize argsize, void *argp, int *status, void *option);
int sceKernelStopModule(SceUID modid, SceSize argsize, void *argp, int *status, void *option);
int sceKernelUnloadModule(SceUID modid);
PSP_API_END
#endif
