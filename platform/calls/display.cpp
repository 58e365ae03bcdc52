// The display calls: the mode, frame buffers in VRAM, the vertical blank.
#include "devices/display.hpp"
#include "host/trace.hpp"
#include "host/video_memory.hpp"
#include "kernel/kernel.hpp"
#include "loader/loader.hpp"
#include "machine/board.hpp"
#include "pspdisplay.h"
#include "psperror.h"

#include <cstdlib>
#include <cstring>

using namespace hh;

extern "C" {

static int waitVblank(bool cb);

// Only the LCD's own mode and size are taken; a mode set returns at the next
// vertical blank, a refused one at once.
int sceDisplaySetMode(int mode, int width, int height) {
    HH_API("sceDisplaySetMode");
    int r = 0;
    if (mode != 0)
        r = (int)SCE_KERNEL_ERROR_INVALID_MODE;
    else if (width != Display::kWidth || height != Display::kHeight)
        r = (int)SCE_KERNEL_ERROR_INVALID_SIZE;
    else
        waitVblank(false);
    return HH_RET(r, mode, width, height);
}

static int displaySetFrameBuf(Display &d, void *topaddr, int bufferwidth, int pixelformat, int sync) {
    const Display::Buffer &current = d.hasPending ? d.pending : d.shown;
    // An immediate change may move the buffer but keeps its width and format;
    // a buffer starts on 16 bytes and its width is a multiple of 64 pixels.
    if (sync != PSP_DISPLAY_SETBUF_IMMEDIATE && sync != PSP_DISPLAY_SETBUF_NEXTFRAME)
        return (int)SCE_KERNEL_ERROR_INVALID_MODE;
    if (pixelformat < 0 || pixelformat > 3) return (int)SCE_KERNEL_ERROR_INVALID_FORMAT;
    if (sync == PSP_DISPLAY_SETBUF_IMMEDIATE && (pixelformat != current.format || bufferwidth != current.width))
        return (int)SCE_KERNEL_ERROR_INVALID_MODE;
    if (reinterpret_cast<std::uintptr_t>(topaddr) % 16 != 0) return (int)SCE_KERNEL_ERROR_INVALID_POINTER;
    if (topaddr && (bufferwidth == 0 || bufferwidth % 64 != 0)) return (int)SCE_KERNEL_ERROR_INVALID_SIZE;
    Display::Buffer b{topaddr, bufferwidth, pixelformat};
    if (sync == PSP_DISPLAY_SETBUF_IMMEDIATE) {
        d.shown = b;
        d.hasPending = false;
    } else {
        d.pending = b;
        d.hasPending = true;
    }
    return 0;
}

int sceDisplaySetFrameBuf(void *topaddr, int bufferwidth, int pixelformat, int sync) {
    HH_API("sceDisplaySetFrameBuf");
    int r = displaySetFrameBuf(display(), topaddr, bufferwidth, pixelformat, sync);
    return HH_RET(r, topaddr, bufferwidth, pixelformat, sync);
}

// VRAM's address goes to the calling code: what is owed there is done now,
// and for a program from now on at once.
static void vramHandedOut() {
    Display &d = display();
    if (callerIsProgram())
        video_memory::handedOut(d.vram, Display::kVramSize);
    else
        video_memory::settle(d.vram, Display::kVramSize);
}

int sceDisplayGetFrameBuf(void **topaddr, int *bufferwidth, int *pixelformat, int sync) {
    HH_API("sceDisplayGetFrameBuf");
    if (hh_trace_guard_.outermost()) vramHandedOut();
    {
        const Display &d = display();
        const Display::Buffer &b = (sync == PSP_DISPLAY_SETBUF_NEXTFRAME && d.hasPending) ? d.pending : d.shown;
        if (topaddr) *topaddr = b.top;
        if (bufferwidth) *bufferwidth = b.width;
        if (pixelformat) *pixelformat = b.format;
    }
    return HH_RET(0, (const void *)topaddr, (const void *)bufferwidth, (const void *)pixelformat, sync);
}

static int waitVblank(bool cb) {
    Kernel &k = kernel();
    Thread *t = k.current();
    t->cbWait = cb;
    display().waiters.push_back(t->id);
    k.block(Wait::Vblank);
    return 0;
}

int sceDisplayWaitVblankStart(void) {
    HH_API("sceDisplayWaitVblankStart");
    return HH_RET(waitVblank(false));
}

int sceDisplayWaitVblankStartCB(void) {
    HH_API("sceDisplayWaitVblankStartCB");
    return HH_RET(waitVblank(true));
}

unsigned int sceDisplayGetVcount(void) {
    HH_API("sceDisplayGetVcount");
    return HH_RET((unsigned)display().vcount);
}

void *sceGeEdramGetAddr(void) {
    HH_API("sceGeEdramGetAddr");
    if (hh_trace_guard_.outermost()) vramHandedOut();
    return HH_RET((void *)display().vram);
}

unsigned int sceGeEdramGetSize(void) {
    HH_API("sceGeEdramGetSize");
    return HH_RET((unsigned)Display::kVramSize);
}

} // extern "C"

namespace hh {

// sceDisplayGetFrameBuf for kernel-mode callers.
static int getFrameBufDriver(void **topaddr, int *bufferwidth, int *pixelformat, int sync) {
    if (!HH_CALLER_IS_KERNEL()) return (int)SCE_KERNEL_ERROR_ILLEGAL_PERM;
    return sceDisplayGetFrameBuf(topaddr, bufferwidth, pixelformat, sync);
}

static const PspExportEntry kDriverExports[] = {
    {"sceDisplayGetFrameBuf", PSP_NID_SCEDISPLAY_DRIVER_GET_FRAME_BUF, (void *)&getFrameBufDriver},
};
const BuiltinLibrary displayDriverLibrary{"sceDisplay_driver", PSP_EXPORT_KERNEL, kDriverExports};

} // namespace hh
