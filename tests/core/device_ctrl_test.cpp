// Controller calls answer as the device does: sampling settings, reads and
// peeks, and the kernel driver's peek that a plugin imports by identifier.
#include "device_answers.hpp"

#include "host/machine.hpp"
#include "pspctrl.h"
#include "pspdisplay.h"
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

// The ctrl/sampling2 test's measure: the samples taken over 166666 µs per
// vertical blank, rounded as it rounds, at the given cycle.
int samplesPerVblank(int cycle) {
    sceCtrlSetSamplingCycle(cycle);
    sceCtrlReadBufferPositive(g_pad, 64); // the samples so far
    const unsigned before = sceDisplayGetVcount();
    sceKernelDelayThread(166666);
    const unsigned after = sceDisplayGetVcount();
    const int samples = sceCtrlReadBufferPositive(g_pad, 64);
    sceCtrlSetSamplingCycle(0);
    return (samples + 5) / static_cast<int>(after - before);
}

// Reads what a read gives after ten frames (the first read catches up).
int readAfterTenFrames(int count) {
    sceCtrlReadBufferPositive(g_pad, 64);
    sceKernelDelayThread(10 * 16684);
    return sceCtrlReadBufferPositive(g_pad, count);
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
            // A read gives every sample not yet read, up to the count asked for,
            // and waits only when there is none (ctrl/sampling: the first read
            // answers at once, the next one waits).
            {"read 64 after ten frames", [] { return readAfterTenFrames(64); }, 10},
            {"the ten samples span nine frames",
             [] { return static_cast<int>(g_pad[9].TimeStamp - g_pad[0].TimeStamp); }, 9 * 1001000 / 60},
            {"read 4 after ten frames", [] { return readAfterTenFrames(4); }, 4},
            {"the four are the newest",
             [] {
                 const unsigned newest = g_pad[3].TimeStamp;
                 sceCtrlReadBufferPositive(g_pad, 1);
                 return static_cast<int>(g_pad[0].TimeStamp - newest);
             },
             1001000 / 60},
            // ctrl/sampling2/sampling2.expected: a cycle of its own samples at
            // that cycle, not at the vertical blank.
            {"samples per vertical blank, cycle 0", [] { return samplesPerVblank(0); }, 1},
            {"samples per vertical blank, cycle 5555", [] { return samplesPerVblank(5555); }, 3},
            {"samples per vertical blank, cycle 9999", [] { return samplesPerVblank(9999); }, 2},
            {"samples per vertical blank, cycle 16666", [] { return samplesPerVblank(16666); }, 1},
            {"samples per vertical blank, cycle 20000", [] { return samplesPerVblank(20000); }, 1},
        },
        false);
}
