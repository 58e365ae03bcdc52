// The controller: one sample latched per vertical blank.
#include "driver_libraries.hpp"

#include "../host/trace.hpp"
#include "../include/pspctrl.h"
#include "../include/psperror.h"
#include "../machine/board.hpp"
#include "ctrl.hpp"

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
constexpr int kSamplesKept = 64;

static int fill(Board &m, SceCtrlData *pad, int count, bool kernelView) {
    if (count > kSamplesKept) return (int)SCE_KERNEL_ERROR_INVALID_SIZE;
    if (!pad || count < 1) return (int)SCE_KERNEL_ERROR_INVALID_VALUE;
    for (int i = 0; i < count; i++) {
        std::memset(&pad[i], 0, sizeof(SceCtrlData));
        pad[i].TimeStamp = static_cast<unsigned>(m.ctrl.latchedAt);
        pad[i].Buttons = kernelView ? m.ctrl.latched : (m.ctrl.latched & kUserButtons);
        pad[i].Lx = 128;
        pad[i].Ly = 128;
    }
    return count;
}

// Waits for the next sample and gives it: one sample, the one new since the wait.
static int readSample(SceCtrlData *pad, int count, bool kernelView) {
    Board &m = board();
    if (count > kSamplesKept) return (int)SCE_KERNEL_ERROR_INVALID_SIZE;
    m.ctrl.waiters.push_back(m.kernel.current()->id);
    m.kernel.block(Wait::Ctrl);
    return fill(m, pad, count < 1 ? count : 1, kernelView);
}

// The latest sample, at once.
static int peekSample(SceCtrlData *pad, int count, bool kernelView) { return fill(board(), pad, count, kernelView); }

// Sets a sampling setting and answers with the value it replaces; a value out
// of range answers refused and keeps the setting.
static int replaceSetting(int Ctrl::*setting, int value, bool valid, SceUInt refused) {
    if (!valid) return (int)refused;
    return std::exchange(board().ctrl.*setting, value);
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

int sceCtrlSetSamplingCycle(int cycle) {
    HH_API("sceCtrlSetSamplingCycle");
    const bool valid = cycle == 0 || (cycle >= kMinCycle && cycle <= kMaxCycle);
    return HH_RET(replaceSetting(&Ctrl::cycle, cycle, valid, SCE_KERNEL_ERROR_INVALID_VALUE), cycle);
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
