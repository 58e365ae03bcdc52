/* Threads, callbacks and waits of the handheld's kernel. */
#ifndef PSPTHREADMAN_H
#define PSPTHREADMAN_H
#include "psptypes.h"

/* Declares the C interface to guest threads: create one from an entry function, start it with an
   argument block, then let it delay, sleep, wait for another thread's end or exit. Later calls
   name the thread by the id creation returned. Waits whose names end in CB let notified callbacks
   of the waiting thread run. */
PSP_API_BEGIN

enum PspThreadAttributes {
    PSP_THREAD_ATTR_VFPU = 0x00004000,
    PSP_THREAD_ATTR_USER = 0x80000000,
    PSP_THREAD_ATTR_USBWLAN = 0xa0000000,
    PSP_THREAD_ATTR_VSH = 0xc0000000,
    PSP_THREAD_ATTR_SCRATCH_SRAM = 0x00008000,
    PSP_THREAD_ATTR_NO_FILLSTACK = 0x00100000,
    PSP_THREAD_ATTR_CLEAR_STACK = 0x00200000
};

/* An empty argument block arrives as args 0 and a null argp. */
typedef int (*SceKernelThreadEntry)(SceSize args, void *argp);
/* arg1 counts the notifications since the function last ran, arg2 is the latest one's argument and
   arg the pointer given at creation. */
typedef int (*SceKernelCallbackFunction)(int arg1, int arg2, void *arg);

typedef struct SceKernelThreadOptParam {
    SceSize size;
    SceUID stackMpid;
} SceKernelThreadOptParam;

SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int initPriority, int stackSize,
                             SceUInt attr, SceKernelThreadOptParam *option);
int sceKernelStartThread(SceUID thid, SceSize arglen, void *argp);
int sceKernelDeleteThread(SceUID thid);
int sceKernelTerminateDeleteThread(SceUID thid);
int sceKernelExitThread(int status);
int sceKernelExitDeleteThread(int status);
int sceKernelDelayThread(SceUInt delay);
int sceKernelDelayThreadCB(SceUInt delay);
int sceKernelSleepThread(void);
int sceKernelSleepThreadCB(void);
int sceKernelWakeupThread(SceUID thid);
int sceKernelWaitThreadEnd(SceUID thid, SceUInt *timeout);
int sceKernelGetThreadId(void);
int sceKernelGetThreadCurrentPriority(void);
int sceKernelChangeThreadPriority(SceUID thid, int priority);
int sceKernelRotateThreadReadyQueue(int priority);
int sceKernelCheckCallback(void);

SceUID sceKernelCreateCallback(const char *name, SceKernelCallbackFunction func, void *arg);
int sceKernelDeleteCallback(SceUID cb);
int sceKernelNotifyCallback(SceUID cb, int arg2);

/* Microseconds since power-on. */
SceInt64 sceKernelGetSystemTimeWide(void);
unsigned int sceKernelGetSystemTimeLow(void);

PSP_API_END
#endif
