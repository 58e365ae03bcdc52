// Vigilo, the alarm clock: start-up, the frame loop and shutdown.
#include "vigilo.h"

#include <graphics.h>
#include <intraFont.h>
#include <mp3player.h>
#include <noxmod.h>
#include <pgeWav.h>
#include <pspaudiolib.h>
#include <pspctrl.h>
#include <pspdebug.h>
#include <pspdisplay.h>
#include <pspkernel.h>
#include <psppower.h>
#include <pspsdk.h>

#include <stdio.h>

PSP_MODULE_INFO("Vigilo", 0, 1, 0);
PSP_HEAP_SIZE_KB(-1);

// Version and release date shown in the start-up banner.
#define MAJOR 1
#define MINOR 3
#define BUILD 361
#define MONTH "06"
#define DATE "18"
#define YEAR "2008"

// Cleared by the exit callback on the callback thread; read once per frame.
// The only datum the two threads share: a single word, written once.
static volatile int running = 1;

extern "C" int exit_callback(int arg1, int arg2, void *common) {
    running = 0;
    return 0;
}

extern "C" int CallbackThread(SceSize args, void *argp) {
    int cbid = sceKernelCreateCallback("Exit Callback", exit_callback, NULL);
    sceKernelRegisterExitCallback(cbid);
    sceKernelSleepThreadCB();
    return 0;
}

extern "C" int SetupCallbacks(void) {
    int thid = sceKernelCreateThread("CallbackThread", CallbackThread, 0x11, 0xFA0, PSP_THREAD_ATTR_USER, NULL);
    if (thid >= 0) sceKernelStartThread(thid, 0, NULL);
    return thid;
}

extern "C" __attribute__((visibility("default"))) int main(void) {
    static const int fontNums[] = {0, 4, 8};

    LoopState state;
    LoopState *s = &state;
    initLoopState(s);
    char file[40] = "";

    pspDebugScreenInit();
    SetupCallbacks();
    pspAudioInit();
    pgeWavInit();

    s->AlarmSet = pgeWavLoad("AlarmSet.wav");
    if (!s->AlarmSet) {
        pspDebugScreenPrintf(" Error Loading Audiofile... Exiting");
        sceKernelExitGame();
        return 0;
    }
    s->BGimage = loadImage("./BG.png");
    if (!s->BGimage) {
        pspDebugScreenPrintf(" Error Loading BG image... Exiting");
        sceKernelExitGame();
        return 0;
    }

    // The banner stays while LTRIGGER is held when a pass begins.
    do {
        pspDebugScreenClear();
        sceCtrlPeekBufferPositive(&s->positive, 1);
        pspDebugScreenSetTextColor(0xFF00FF00);
        pspDebugScreenPrintf("\n\n Vigilo v%d.%d bld %d Release %s/%sth/%s \n", MAJOR, MINOR, BUILD, MONTH, DATE, YEAR);
        pspDebugScreenSetTextColor(0xFFFFFFFF);
        pspDebugScreenPrintf("\n  - Vigilo developers (see README.md)"
                             "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
        pspDebugScreenSetTextColor(0xFF00FFCC);
        pspDebugScreenPrintf(" If you like this app, Please donate a small amount of ~$10.\n\n"
                             " (Will aid in purchase of Hardware Peripherals for Development.)");
        sceKernelDelayThread(6000000);
    } while (s->positive.Buttons & PSP_CTRL_LTRIGGER);

    intraFontInit();
    file[0] = '\0';
    pspDebugScreenClear();
    for (int f : fontNums) {
        pspDebugScreenPrintf("Loading ltn%d.pgf...\n", f);
        snprintf(file, sizeof file, "flash0:/font/ltn%d.pgf", f);
        s->ltn[f] = intraFontLoad(file, INTRAFONT_CACHE_ASCII);
        if (!s->ltn[f]) {
            pspDebugScreenPrintf(" \n\n Error Loading ltn%d... Exiting\n", f);
            sceKernelExitGame();
            return 0;
        }
    }

    // Its result is only shown: the calls into it are made either way.
    SceUID kernelLib = pspSdkLoadStartModule("NOXMOD.prx", PSP_MEMORY_PARTITION_KERNEL);
    pspDebugScreenPrintf("Kernel Lib: %08X", (unsigned int)kernelLib);

    initGraphics();
    MP3_Init(1);
    MP3_Load("Alarm.mp3");

    // Paced by the display: one frame per vertical blank.
    while (running) {
        vigiloFrame(s);
        sceDisplayWaitVblankStart();
    }

    intraFontUnload(s->ltn[0]);
    intraFontUnload(s->ltn[4]);
    intraFontUnload(s->ltn[8]);
    intraFontShutdown();
    sceKernelExitGame();
    return 0;
}
