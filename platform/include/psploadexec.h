/* Program exit and the exit callback. */
#ifndef PSPLOADEXEC_H
#define PSPLOADEXEC_H
#include "psptypes.h"

PSP_API_BEGIN
int sceKernelRegisterExitCallback(SceUID cbid);
/* Ends the running program; does not return. */
void sceKernelExitGame(void);
PSP_API_END
#endif
