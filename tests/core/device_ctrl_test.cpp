// Controller calls answer as the device does: sampling settings, reads and
// peeks, and the kernel driver's peek that a plugin imports by identifier.
#include "device_answers.hpp"

#include "host/machine.hpp"
#include "pspctrl.h"
#include "pspthreadman.h"

using namespace hh::test;

namespace {

SceCtrlData g_pad[96];

// The function that the sceCtrl_driver library exports under nid.
using PadCall = int (*)(SceCtrlData *, int);
PadCall driverExport(unsigned nid) {
    return reinterpret_cast<PadCall>(hh::Machine::current()->exportedFunction("sceCtrl_driver", "", nid));
}

// Microseconds a call took.
int took(int (*call)()) {
    SceInt64 before = sceKernelGetSystemTimeWide();
    call();
    return static_cast<int>(sceKernelGetSystemTimeWide() - before);
}

} // namespace

TEST(DeviceAnswers, Controller) {
    expectDeviceAnswers(
        {
            // ctrl/sampling/sampling.expected of the PSP hardware tests: the
            // settings answer with the value they replace; a value out of range
            // is refused and the setting kept.
            {"set sampling mode 1", [] { return sceCtrlSetSamplingMode(1); }, 0},
            {"set sampling mode 2", [] { return sceCtrlSetSamplingMode(2); }, 0x80000107},
            {"set sampling mode -1", [] { return sceCtrlSetSamplingMode(-1); }, 0x80000107},
            {"set sampling mode 0: 1 was kept", [] { return sceCtrlSetSamplingMode(0); }, 1},
            {"set sampling cycle 1", [] { return sceCtrlSetSamplingCycle(1); }, 0x800001FE},
            {"set sampling cycle 20000", [] { return sceCtrlSetSamplingCycle(20000); }, 0},
            {"set sampling cycle -1", [] { return sceCtrlSetSamplingCycle(-1); }, 0x800001FE},
            {"set sampling cycle 0: 20000 was kept", [] { return sceCtrlSetSamplingCycle(0); }, 20000},
            // The cycle's range, 5555 to 20000, in a firmware re-implementation (uofw/uofw).
            {"set sampling cycle 5554", [] { return sceCtrlSetSamplingCycle(5554); }, 0x800001FE},
            {"set sampling cycle 5555", [] { return sceCtrlSetSamplingCycle(5555); }, 0},
            {"set sampling cycle 20001", [] { return sceCtrlSetSamplingCycle(20001); }, 0x800001FE},
            {"set sampling cycle 0", [] { return sceCtrlSetSamplingCycle(0); }, 5555},
            {"read 1", [] { return sceCtrlReadBufferPositive(g_pad, 1); }, 1},
            {"read 64: the one new sample", [] { return sceCtrlReadBufferPositive(g_pad, 64); }, 1},
            {"peek 64", [] { return sceCtrlPeekBufferPositive(g_pad, 64); }, 64},
            {"read 96", [] { return sceCtrlReadBufferPositive(g_pad, 96); }, 0x80000104},
            {"buttons at rest",
             [] {
                 sceCtrlPeekBufferPositive(g_pad, 1);
                 return static_cast<int>(g_pad[0].Buttons);
             },
             0},
            {"stick at rest",
             [] {
                 sceCtrlPeekBufferPositive(g_pad, 1);
                 return g_pad[0].Lx << 8 | g_pad[0].Ly;
             },
             0x8080},
            // sceCtrl_driver 0xC4AAD55F is sceCtrlPeekBufferPositive (a custom
            // firmware's identifier tables, MrColdbird/procfw, with uofw/uofw's
            // exports), which gives the latest sample at once.
            {"driver 0xC4AAD55F(pad, 1)",
             [] {
                 PadCall peek = driverExport(0xC4AAD55F);
                 return peek ? peek(g_pad, 1) : -1;
             },
             1},
            {"microseconds it takes", [] { return took([] { return driverExport(0xC4AAD55F)(g_pad, 1); }); }, 0},
            {"microseconds a user read takes, waiting for the next sample",
             [] { return took([] { return sceCtrlReadBufferPositive(g_pad, 1); }) > 0 ? 1 : 0; }, 1},
        },
        false);
}
