// The graphics-unit calls programs make around their frames: display lists
// open and close at once, and texture settings are kept.
#include <pspgu.h>

#include "gu_state.hpp"
#include "host/lifecycle.hpp"
#include "host/locked.hpp"
#include "host/trace.hpp"

#include <mutex>

namespace hh::gu {
namespace {
// The calling program's settings.
struct Program : LibraryState {
    std::mutex mutex;
    State state;
};

Program &program() { return programState<Program>(); }
} // namespace

State state() {
    return locked(program(), [](Program &p) { return p.state; });
}

} // namespace hh::gu

using hh::gu::program;

extern "C" {

void sceGuStart(int cid, void *list) {
    HH_API("sceGuStart");
    hh::locked(program(), [&](auto &p) {
        p.state.listOpen = true;
        p.state.context = cid;
        p.state.list = list;
    });
    HH_VOID(cid, static_cast<const void *>(list));
}

int sceGuFinish(void) {
    HH_API("sceGuFinish");
    hh::locked(program(), [](auto &p) {
        if (p.state.listOpen) ++p.state.listsFinished;
        p.state.listOpen = false;
    });
    return HH_RET(0);
}

int sceGuSync(int mode, int what) {
    HH_API("sceGuSync");
    // Everything was drawn when it was called for: there is nothing to wait for.
    return HH_RET(0, mode, what);
}

void sceGuTexMode(int tpsm, int maxmips, int a2, int swizzle) {
    HH_API("sceGuTexMode");
    hh::locked(program(), [&](auto &p) {
        p.state.texFormat = tpsm;
        p.state.texMipmaps = maxmips;
        p.state.texSwizzle = swizzle;
    });
    HH_VOID(tpsm, maxmips, a2, swizzle);
}

} // extern "C"
