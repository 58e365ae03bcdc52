// Module loading answers as the device does: a file loaded again is a second
// copy of its module, unless only one copy of that module may be loaded.
#include "device_answers.hpp"

#include "pspmodulemgr.h"

using namespace hh::test;

namespace {

SceUID g_first = 0;

// Starts a loaded module: what its module_start answered, or the error.
int started(SceUID id) {
    int status = 0;
    int r = sceKernelStartModule(id, 0, nullptr, &status, nullptr);
    return r < 0 ? r : status;
}

void stage(const Stick &stick) {
    fs::create_directories(stick.ms0 / "test");
    fs::copy_file(CORE_COUNTER_PRX, stick.ms0 / "test/counter.prx");
    fs::copy_file(CORE_SINGLE_PRX, stick.ms0 / "test/single.prx");
}

} // namespace

TEST(DeviceAnswers, Modules) {
    expectDeviceAnswers(
        {
            // A firmware re-implementation's loader (uofw/uofw): a module of a
            // name already loaded is refused with 0x80020139 when the loaded one
            // is exclusive (attribute 0x0002); any other loads again.
            {"load counter.prx",
             [] {
                 g_first = sceKernelLoadModule("ms0:/test/counter.prx", 0, nullptr);
                 return g_first > 0 ? 1 : g_first;
             },
             1},
            {"start it: its first start", [] { return started(g_first); }, 1},
            {"load counter.prx again: a second copy, its own id",
             [] {
                 SceUID second = sceKernelLoadModule("ms0:/test/counter.prx", 0, nullptr);
                 return second < 0 ? second : second != g_first ? started(second) : -1;
             },
             1},
            {"load single.prx",
             [] {
                 SceUID id = sceKernelLoadModule("ms0:/test/single.prx", 0, nullptr);
                 return id > 0 ? 1 : id;
             },
             1},
            {"load single.prx again", [] { return sceKernelLoadModule("ms0:/test/single.prx", 0, nullptr); },
             0x80020139},
        },
        true, {}, stage);
}
