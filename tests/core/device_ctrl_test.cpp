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
            // settings answer with the value they replace.
            {"set sampling mode 1", [] { return sceCtrlSetSamplingMode(1); }, 0},
            {"set sampling mode 0", [] { return sceCtrlSetSamplingMode(0); }, 1},
            {"set sampling cycle 0", [] { return sceCtrlSetSamplingCycle(0); }, 0},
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
            // The firmware's identifier tables: sceCtrl_driver 0xC4AAD55F is
            // sceCtrlPeekBufferPositive, which gives the latest sample at once.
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
