// The system menu: what the device shows after boot when no program runs.
// A plain background with the date and time, and one entry that launches
// Vigilo with CROSS or CIRCLE. It draws into its frame buffer every frame.
#include "../include/pspctrl.h"
#include "../include/pspdebug.h"
#include "../include/pspdisplay.h"
#include "../include/psprtc.h"
#include "../kernel/machine_impl.hpp"

#include <cstring>

namespace hh {

static const char *kVigiloPath = "ms0:/PSP/GAME/Vigilo/EBOOT.prx";

static void paintBackground() {
    void *top = nullptr;
    int width = 0, format = 0;
    sceDisplayGetFrameBuf(&top, &width, &format, PSP_DISPLAY_SETBUF_IMMEDIATE);
    if (!top || format != PSP_DISPLAY_PIXEL_FORMAT_8888) return;
    auto *px = static_cast<std::uint32_t *>(top);
    for (int y = 0; y < PSP_SCREEN_HEIGHT; y++) {
        // A calm blue, darker towards the bottom.
        std::uint32_t b = 0x90 - y / 4, g = 0x40 - y / 8;
        std::uint32_t c = 0xff000000u | (b << 16) | (g << 8) | 0x10;
        for (int x = 0; x < PSP_SCREEN_WIDTH; x++) px[y * width + x] = c;
    }
}

static int menuMain() {
    pspDebugScreenInit();
    SceCtrlData pad{}, last{};
    char error[64] = "";
    for (;;) {
        sceCtrlPeekBufferPositive(&pad, 1);
        unsigned pressed = pad.Buttons & ~last.Buttons;
        last = pad;
        if (pressed & (PSP_CTRL_CROSS | PSP_CTRL_CIRCLE)) {
            Machine::Impl &m = machine();
            std::unique_lock<std::mutex> lock(m.kernel.mutex);
            int r = launchProgram(m, lock, kVigiloPath);
            if (r >= 0) {
                m.loader.launching = true;
                endProgram(m, currentModule());
                lock.unlock();
                throw ThreadKilled{};
            }
            std::snprintf(error, sizeof error, "Cannot start Vigilo (error %08X)", (unsigned)r);
        }
        pspTime now{};
        sceRtcGetCurrentClockLocalTime(&now);
        paintBackground();
        pspDebugScreenSetBackColor(0);
        pspDebugScreenSetTextColor(0xffffffffu);
        pspDebugScreenSetXY(2, 2);
        pspDebugScreenPrintf("%04u-%02u-%02u", now.year, now.month, now.day);
        pspDebugScreenSetXY(56, 2);
        pspDebugScreenPrintf("%02u:%02u:%02u", now.hour, now.minutes, now.seconds);
        pspDebugScreenSetXY(4, 14);
        pspDebugScreenSetTextColor(0xff80ffffu);
        pspDebugScreenPrintf("> Vigilo");
        pspDebugScreenSetXY(4, 16);
        pspDebugScreenSetTextColor(0xffc0c0c0u);
        pspDebugScreenPrintf("  CROSS or CIRCLE: start");
        if (error[0]) {
            pspDebugScreenSetXY(4, 20);
            pspDebugScreenSetTextColor(0xff4040ffu);
            pspDebugScreenPrintf("%s", error);
        }
        sceDisplayWaitVblankStart();
    }
    return 0;
}

void startMenu(Machine::Impl &m) {
    auto mod = std::make_unique<Module>();
    mod->id = m.loader.nextId++;
    mod->name = "VSH";
    mod->builtin = true;
    mod->dir = "ms0:/";
    Module *raw = mod.get();
    m.loader.modules.emplace(raw->id, std::move(mod));
    m.loader.menu = raw;
    SceUID id = m.kernel.create("VshMain", 0x20, 0x10000, 0x80000000u, raw);
    Thread *t = m.kernel.find(id);
    t->deleteOnExit = true;
    t->hostEntry = menuMain;
    m.kernel.start(t, nullptr, 0);
}

} // namespace hh
