// The system menu: what the device shows after boot when no program runs.
// A plain background with the date and time, and one entry that launches
// Vigilo with CROSS or CIRCLE. It draws into its frame buffer when its text
// changes. A built-in program above the calls: the board starts its main
// (systemMenuMain, declared in machine/board.hpp) as the module "VSH".
#include "host/machine.hpp"
#include "kernel/kernel.hpp"
#include "loader/loader.hpp"
#include "machine/board.hpp"
#include "pspctrl.h"
#include "pspdebug.h"
#include "pspdisplay.h"
#include "psprtc.h"
#include "pspthreadman.h"

#include <cstdio>
#include <cstring>

namespace hh {

static const char *kVigiloPath = "ms0:/PSP/GAME/Vigilo/EBOOT.prx";

// A calm blue, darker towards the bottom, in bands as high as a text row so
// that text cells can take the colour of their band.
static std::uint32_t bandColor(int row) {
    std::uint32_t b = 0x90 - row * 2, g = 0x40 - row;
    return 0xff000000u | (b << 16) | (g << 8) | 0x10;
}

static void print(int x, int y, std::uint32_t color, const char *text) {
    pspDebugScreenSetXY(x, y);
    pspDebugScreenSetBackColor(bandColor(y));
    pspDebugScreenSetTextColor(color);
    pspDebugScreenPrintf("%s", text);
}

static void paintBackground() {
    void *top = nullptr;
    int width = 0, format = 0;
    sceDisplayGetFrameBuf(&top, &width, &format, PSP_DISPLAY_SETBUF_IMMEDIATE);
    if (!top || format != PSP_DISPLAY_PIXEL_FORMAT_8888) return;
    auto *px = static_cast<std::uint32_t *>(top);
    for (int y = 0; y < PSP_SCREEN_HEIGHT; y++) {
        std::uint32_t c = bandColor(y / 8);
        for (int x = 0; x < PSP_SCREEN_WIDTH; x++) px[y * width + x] = c;
    }
}

int systemMenuMain() {
    pspDebugScreenInit();
    SceCtrlData pad{}, last{};
    // A press is a change from the previous sample, the first one included:
    // a button still held from before (the one that started a program that
    // has just ended) starts nothing.
    sceCtrlPeekBufferPositive(&last, 1);
    char error[64] = "";
    char painted[96] = ""; // the text on screen
    for (;;) {
        sceCtrlPeekBufferPositive(&pad, 1);
        unsigned pressed = pad.Buttons & ~last.Buttons;
        last = pad;
        if (pressed & (PSP_CTRL_CROSS | PSP_CTRL_CIRCLE)) {
            print(4, 18, 0xffffffffu, "Starting Vigilo...");
            sceKernelDelayThread(kProgramLaunchUs); // a launch is not instant
            int r = 0;
            if (Module *program = loadModule(loader(), kVigiloPath, r)) {
                startProgramFromMenu(program);
                throw ThreadKilled{};
            }
            std::snprintf(error, sizeof error, "Cannot start Vigilo (error %08X)", (unsigned)r);
        }
        pspTime now{};
        sceRtcGetCurrentClockLocalTime(&now);
        char date[32], time[32], shown[128]; // room for any 16-bit field
        std::snprintf(date, sizeof date, "%04u-%02u-%02u", now.year, now.month, now.day);
        std::snprintf(time, sizeof time, "%02u:%02u:%02u", now.hour, now.minutes, now.seconds);
        std::snprintf(shown, sizeof shown, "%s %s %s", date, time, error);
        // Painted only when its text changes, once a second for the clock: what
        // another program draws over the menu (the wake-alarm plugin's icon)
        // stays until then, as over a still menu on the device.
        if (std::strcmp(shown, painted) != 0) {
            std::strcpy(painted, shown);
            paintBackground();
            print(2, 2, 0xffffffffu, date);
            print(56, 2, 0xffffffffu, time);
            print(4, 14, 0xff80ffffu, "> Vigilo");
            print(4, 16, 0xffc0c0c0u, "  CROSS or CIRCLE: start");
            if (error[0]) print(4, 20, 0xff4040ffu, error);
        }
        sceDisplayWaitVblankStart();
    }
    return 0;
}

} // namespace hh
