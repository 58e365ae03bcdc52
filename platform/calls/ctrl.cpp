// The controller: samples taken per vertical blank or at a cycle of their
// own, read, peeked and latched.
#include "devices/ctrl.hpp"
#include "host/trace.hpp"
#include "kernel/kernel.hpp"
#include "loader/loader.hpp"
#include "machine/board.hpp"
#include "pspctrl.h"
#include "psperror.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace hh;

namespace hh {
// What user-mode programs see: the twelve game buttons, HOLD and the HOME dialog bit.
constexpr std::uint32_t kUserButtons = PSP_CTRL_SELECT | PSP_CTRL_START | PSP_CTRL_UP | PSP_CTRL_RIGHT | PSP_CTRL_DOWN |
                                       PSP_CTRL_LEFT | PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER | PSP_CTRL_TRIANGLE |
                                       PSP_CTRL_CIRCLE | PSP_CTRL_CROSS | PSP_CTRL_SQUARE | PSP_CTRL_HOLD |
                                       PSP_CTRL_HOME;

// The controller keeps 64 samples; asking for more is refused.
constexpr int kSamplesKept = Ctrl::kKept;

static void fillOne(SceCtrlData &pad, const Ctrl::Sample &s, bool kernelView) {
    std::memset(&pad, 0, sizeof(SceCtrlData));
    pad.TimeStamp = static_cast<unsigned>(s.at);
    pad.Buttons = kernelView ? s.buttons : (s.buttons & kUserButtons);
    pad.Lx = 128;
    pad.Ly = 128;
}

static int fill(const Ctrl &c, SceCtrlData *pad, int count, bool kernelView) {
    if (count > kSamplesKept) return (int)SCE_KERNEL_ERROR_INVALID_SIZE;
    if (!pad || count < 1) return (int)SCE_KERNEL_ERROR_INVALID_VALUE;
    for (int i = 0; i < count; i++) fillOne(pad[i], {c.latched, c.latchedAt}, kernelView);
    return count;
}

// The samples not yet read, waiting for the next one when there are none: the
// newest of them, up to count, oldest first. All of them count as read.
static int readSample(SceCtrlData *pad, int count, bool kernelView) {
    Ctrl &c = ctrl();
    Kernel &k = kernel();
    if (count > kSamplesKept) return (int)SCE_KERNEL_ERROR_INVALID_SIZE;
    if (!pad || count < 1) return (int)SCE_KERNEL_ERROR_INVALID_VALUE;
    while (c.unread() == 0) {
        c.waiters.push_back(k.current()->id);
        k.block(Wait::Ctrl);
    }
    const int n = std::min(c.unread(), count);
    for (int i = 0; i < n; i++) fillOne(pad[i], c.samples[(c.taken - n + i) % Ctrl::kKept], kernelView);
    c.readUpTo = c.taken;
    return n;
}

// A sample at the cycle a program set, and the next one armed.
static void armCycle(Kernel &k, Ctrl &c) {
    c.cycleEvent = k.atCpu(k.cpu + static_cast<std::uint64_t>(c.cycle), "controller sample", [&k, &c] {
        c.cycleEvent = 0;
        c.take(k.now);
        for (SceUID id : std::exchange(c.waiters, {}))
            if (Thread *t = k.find(id)) k.wake(t);
        armCycle(k, c);
    });
}

// The latest sample, at once.
static int peekSample(SceCtrlData *pad, int count, bool kernelView) { return fill(ctrl(), pad, count, kernelView); }

// Sets a sampling setting and answers with the value it replaces; a value out
// of range answers refused and keeps the setting.
static int replaceSetting(int Ctrl::*setting, int value, bool valid, SceUInt refused) {
    if (!valid) return (int)refused;
    return std::exchange(ctrl().*setting, value);
}

// Sampling cycles: 0 (once per vertical blank) or 5555 to 20000 microseconds.
constexpr int kMinCycle = 5555, kMaxCycle = 20000;

// The kernel-mode peek, exported from sceCtrl_driver: the latest sample at
// once, with every button.
static int peekBufferPositiveDriver(SceCtrlData *pad, int count) {
    HH_API("sceCtrl_driver:PeekBufferPositive");
    if (!HH_CALLER_IS_KERNEL()) return HH_RET((int)SCE_KERNEL_ERROR_ILLEGAL_PERM, (const void *)pad, count);
    int r = peekSample(pad, count, true);
    return HH_RET(r, (const void *)pad, count, pad && r > 0 ? pad->Buttons : 0u);
}

static const PspExportEntry kDriverExports[] = {
    {"sceCtrlPeekBufferPositive", PSP_NID_SCECTRL_DRIVER_PEEK_BUFFER_POSITIVE, (void *)&peekBufferPositiveDriver},
};
const BuiltinLibrary ctrlDriverLibrary{"sceCtrl_driver", PSP_EXPORT_KERNEL, kDriverExports};
} // namespace hh

extern "C" {

// A cycle other than 0 samples every cycle microseconds from now on, no
// longer at the vertical blank.
int sceCtrlSetSamplingCycle(int cycle) {
    HH_API("sceCtrlSetSamplingCycle");
    const bool valid = cycle == 0 || (cycle >= kMinCycle && cycle <= kMaxCycle);
    int r = replaceSetting(&Ctrl::cycle, cycle, valid, SCE_KERNEL_ERROR_INVALID_VALUE);
    if (valid) {
        kernel().cancel(ctrl().cycleEvent);
        if (cycle) armCycle(kernel(), ctrl());
    }
    return HH_RET(r, cycle);
}

int sceCtrlSetSamplingMode(int mode) {
    HH_API("sceCtrlSetSamplingMode");
    const bool valid = mode == PSP_CTRL_MODE_DIGITAL || mode == PSP_CTRL_MODE_ANALOG;
    return HH_RET(replaceSetting(&Ctrl::mode, mode, valid, SCE_KERNEL_ERROR_INVALID_MODE), mode);
}

int sceCtrlPeekBufferPositive(SceCtrlData *pad, int count) {
    HH_API("sceCtrlPeekBufferPositive");
    int r = peekSample(pad, count, false);
    return HH_RET(r, (const void *)pad, count, pad && r > 0 ? pad->Buttons : 0u);
}

int sceCtrlReadBufferPositive(SceCtrlData *pad, int count) {
    HH_API("sceCtrlReadBufferPositive");
    int r = readSample(pad, count, false);
    return HH_RET(r, (const void *)pad, count, pad && r > 0 ? pad->Buttons : 0u);
}

} // extern "C"
