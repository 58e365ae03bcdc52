// The graphics-unit calls programs make around their frames. Drawing itself
// is done by the graphics helper and the text renderer straight into VRAM,
// so display lists open and close at once and the calls keep nothing.
#include <pspgu.h>

#include "host/trace.hpp"

extern "C" {

void sceGuStart(int cid, void *list) {
    HH_API("sceGuStart");
    HH_VOID(cid, static_cast<const void *>(list));
}

int sceGuFinish(void) {
    HH_API("sceGuFinish");
    return HH_RET(0);
}

int sceGuSync(int mode, int what) {
    HH_API("sceGuSync");
    // Everything was drawn when it was called for: there is nothing to wait for.
    return HH_RET(0, mode, what);
}

void sceGuTexMode(int tpsm, int maxmips, int a2, int swizzle) {
    HH_API("sceGuTexMode");
    HH_VOID(tpsm, maxmips, a2, swizzle);
}

} // extern "C"
