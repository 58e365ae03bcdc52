// The debug text screen of the handheld's SDK. Init shows a 32-bit frame
// buffer (stride 512) at the start of VRAM, and all later text goes into that
// buffer, whichever one the display shows by then. Before Init nothing is
// drawn. The colours stay from one Init to the next, until the program ends.
#include <pspdebug.h>
#include <pspdisplay.h>

#include "debug_console.hpp"
#include "host/lifecycle.hpp"
#include "host/trace.hpp"
#include "libs/common/draw_lists.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

using namespace hh::debugscreen;

constexpr int kStride = 512;

// The calling program's console: each program starts with a fresh one.
struct State : hh::LibraryState {
    Console console;
    Target base; // fixed by Init; no pixels before it
};

State &state() { return hh::programState<State>(); }

// Writes the text; false before Init, when nothing is written.
bool print(const char *text, std::size_t size) {
    State &s = state();
    if (!s.base.pixels) return false;
    hh::libs::lists::settleAll(); // drawing put off comes before the text
    write(s.console, s.base, text, size);
    return true;
}

} // namespace

extern "C" {

void pspDebugScreenInit(void) {
    HH_API("pspDebugScreenInit");
    State &s = state();
    s.base = Target{static_cast<std::uint32_t *>(sceGeEdramGetAddr()), kStride};
    sceDisplaySetMode(0, kScreenWidth, kScreenHeight);
    sceDisplaySetFrameBuf(s.base.pixels, kStride, PSP_DISPLAY_PIXEL_FORMAT_8888, PSP_DISPLAY_SETBUF_IMMEDIATE);
    hh::libs::lists::settleAll();
    clear(s.console, s.base);
    HH_VOID();
}

void pspDebugScreenClear(void) {
    HH_API("pspDebugScreenClear");
    State &s = state();
    hh::libs::lists::settleAll();
    if (s.base.pixels) clear(s.console, s.base);
    HH_VOID();
}

void pspDebugScreenSetTextColor(u32 color) {
    HH_API("pspDebugScreenSetTextColor");
    state().console.textColor = color;
    HH_VOID(color);
}

void pspDebugScreenSetBackColor(u32 color) {
    HH_API("pspDebugScreenSetBackColor");
    state().console.backColor = color;
    HH_VOID(color);
}

void pspDebugScreenSetXY(int x, int y) {
    HH_API("pspDebugScreenSetXY");
    setXY(state().console, x, y);
    HH_VOID(x, y);
}

int pspDebugScreenGetX(void) {
    HH_API("pspDebugScreenGetX");
    return HH_RET(state().console.x);
}

int pspDebugScreenGetY(void) {
    HH_API("pspDebugScreenGetY");
    return HH_RET(state().console.y);
}

void pspDebugScreenPrintf(const char *format, ...) {
    HH_API("pspDebugScreenPrintf");
    char small[512];
    std::string text;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format ? format : "", args);
    va_end(args);
    if (n >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    } else if (n > 0) {
        text.assign(small, static_cast<std::size_t>(n));
    }
    va_end(again);
    print(text.data(), text.size());
    HH_VOID(text);
}

int pspDebugScreenPrintData(const char *buff, int size) {
    HH_API("pspDebugScreenPrintData");
    const std::size_t n = (buff && size > 0) ? static_cast<std::size_t>(size) : 0;
    const int written = print(buff, n) ? static_cast<int>(n) : 0;
    return HH_RET(written, std::string(buff ? buff : "", n));
}

} // extern "C"
