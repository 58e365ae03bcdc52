// The graphics-unit calls programs make around their frames: display lists
// open and close at once, and texture settings are kept.
#include <pspgu.h>

#include "gu_state.hpp"
#include "host/lifecycle.hpp"
#include "host/trace.hpp"

#include <mutex>

namespace hh::gu {
namespace {
std::mutex gMutex;
State gState;

void onProgramEnd() {
    std::lock_guard lock(gMutex);
    gState = State{};
}
} // namespace

State state() {
    std::lock_guard lock(gMutex);
    return gState;
}

} // namespace hh::gu

using hh::gu::gMutex;
using hh::gu::gState;

extern "C" {

void sceGuStart(int cid, void *list) {
    HH_API("sceGuStart");
    hh::addProgramEndHook(hh::gu::onProgramEnd);
    {
        std::lock_guard lock(gMutex);
        gState.listOpen = true;
        gState.context = cid;
        gState.list = list;
    }
    HH_VOID(cid, static_cast<const void *>(list));
}

int sceGuFinish(void) {
    HH_API("sceGuFinish");
    {
        std::lock_guard lock(gMutex);
        if (gState.listOpen)
            ++gState.listsFinished;
        gState.listOpen = false;
    }
    return HH_RET(0);
}

int sceGuSync(int mode, int what) {
    HH_API("sceGuSync");
    // Everything was drawn when it was called for: there is nothing to wait for.
    return HH_RET(0, mode, what);
}

void sceGuTexMode(int tpsm, int maxmips, int a2, int swizzle) {
    HH_API("sceGuTexMode");
    {
        std::lock_guard lock(gMutex);
        gState.texFormat = tpsm;
        gState.texMipmaps = maxmips;
        gState.texSwizzle = swizzle;
    }
    HH_VOID(tpsm, maxmips, a2, swizzle);
}

} // extern "C"
