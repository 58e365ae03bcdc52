/* The kernel calls a program or module uses, in one include. */
#ifndef PSPKERNEL_H
#define PSPKERNEL_H
#include "psptypes.h"
#include "psperror.h"
#include "pspmoduleinfo.h"
#include "pspthreadman.h"
#include "psploadexec.h"
#include "pspmodulemgr.h"
#include "pspiofilemgr.h"
#include "pspimport.h"

PSP_API_BEGIN
void sceKernelDcacheWritebackAll(void);
void sceKernelDcacheWritebackInvalidateAll(void);
PSP_API_END
#endif
