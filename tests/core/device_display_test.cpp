// Display calls answer as the device does: mode, frame-buffer checks, VRAM.
#include "device_answers.hpp"

#include "pspdisplay.h"

using namespace hh::test;

namespace {

// The offset counts bytes, because the base address is cast to char * before the addition. The
// second buffer in the table is at 0x88000, which is 512 * 272 * 4 = 557056: the first byte after
// a 512-wide, 272-line buffer of 32-bit pixels.
void *vram(unsigned offset = 0) { return static_cast<char *>(sceGeEdramGetAddr()) + offset; }

// Takes effect with the next frame, so it may change the format or stride: the table goes from
// 8888 at stride 512 to 565, then to stride 256. Each accepted row becomes the state the next
// immediate row is measured against.
int latched(void *top, int width, int format) {
    return sceDisplaySetFrameBuf(top, width, format, PSP_DISPLAY_SETBUF_NEXTFRAME);
}
// Accepted when format and stride match those already set, as in the move to the second buffer. A
// change of either is refused with 0x80000107: format 0 fails while 3 is set, and passes once a
// latched call has set 0.
int immediate(void *top, int width, int format) {
    return sceDisplaySetFrameBuf(top, width, format, PSP_DISPLAY_SETBUF_IMMEDIATE);
}

// The vertical blanks that pass while call runs.
int vblanksAcross(void (*call)()) {
    // The count is read before the call so that only blanks passing inside it are measured. The
    // call's own answer is dropped; the mode rows above check those codes.
    const unsigned before = sceDisplayGetVcount();
    call();
    // Both counts are unsigned, so the difference stays right even if the counter wraps between
    // the two reads.
    return static_cast<int>(sceDisplayGetVcount() - before);
}

} // namespace

// The rows are one sequence, not independent cases: a row's answer can depend on the buffer an
// earlier row set. Reordering or removing a latched row can change what later immediate rows
// answer.
TEST(DeviceAnswers, Display) {
    expectDeviceAnswers({
        // display/setmode.expected of the PSP hardware tests.
        {"set mode 0, 480x272", [] { return sceDisplaySetMode(0, 480, 272); }, 0},
        {"set mode 0, 0x0", [] { return sceDisplaySetMode(0, 0, 0); }, 0x80000104},
        {"set mode 0, 512x272", [] { return sceDisplaySetMode(0, 512, 272); }, 0x80000104},
        {"set mode 1, 480x272", [] { return sceDisplaySetMode(1, 480, 272); }, 0x80000107},
        {"set mode -1, 480x272", [] { return sceDisplaySetMode(-1, 480, 272); }, 0x80000107},
        // Its "Wait behavior": a mode set returns at the next vertical blank, a refused one at once.
        {"vertical blanks across set mode 0, 480x272",
         [] { return vblanksAcross([] { sceDisplaySetMode(0, 480, 272); }); }, 1},
        {"vertical blanks across set mode 1, 480x272",
         [] { return vblanksAcross([] { sceDisplaySetMode(1, 480, 272); }); }, 0},
        // display/setframebuf.expected: sync modes, formats, strides, addresses.
        {"immediate, VRAM, 512, 8888", [] { return immediate(vram(), 512, 3); }, 0},
        {"latched, VRAM, 512, 8888", [] { return latched(vram(), 512, 3); }, 0},
        {"sync -1", [] { return sceDisplaySetFrameBuf(vram(), 512, 3, -1); }, 0x80000107},
        {"sync 2", [] { return sceDisplaySetFrameBuf(vram(), 512, 3, 2); }, 0x80000107},
        {"immediate -> 565", [] { return immediate(vram(), 512, 0); }, 0x80000107},
        {"latched -> 565", [] { return latched(vram(), 512, 0); }, 0},
        {"immediate -> 565 after the latch", [] { return immediate(vram(), 512, 0); }, 0},
        {"latched -> format 4", [] { return latched(vram(), 512, 4); }, 0x80000108},
        {"latched -> format -1", [] { return latched(vram(), 512, -1); }, 0x80000108},
        {"immediate -> stride 256", [] { return immediate(vram(), 256, 0); }, 0x80000107},
        {"latched -> stride 256", [] { return latched(vram(), 256, 0); }, 0},
        {"latched -> stride 0", [] { return latched(vram(), 0, 0); }, 0x80000104},
        {"latched -> stride 16", [] { return latched(vram(), 16, 0); }, 0x80000104},
        {"latched -> stride 64", [] { return latched(vram(), 64, 0); }, 0},
        {"latched -> stride 96", [] { return latched(vram(), 96, 0); }, 0x80000104},
        {"latched -> stride 480", [] { return latched(vram(), 480, 0); }, 0x80000104},
        {"latched -> stride 4096", [] { return latched(vram(), 4096, 0); }, 0},
        {"latched -> stride -64", [] { return latched(vram(), -64, 0); }, 0},
        {"latched -> stride -1", [] { return latched(vram(), -1, 0); }, 0x80000104},
        {"latched -> 512, 8888 again", [] { return latched(vram(), 512, 3); }, 0},
        {"immediate -> second buffer", [] { return immediate(vram(0x88000), 512, 3); }, 0},
        {"immediate -> misaligned", [] { return immediate(vram(0x88001), 512, 3); }, 0x80000103},
        {"immediate -> second buffer + 16", [] { return immediate(vram(0x88010), 512, 3); }, 0},
        {"immediate -> off", [] { return immediate(nullptr, 512, 3); }, 0},
        {"latched -> all 0s", [] { return latched(nullptr, 0, 0); }, 0},
        // The memory map of threads/threads/shared.h: 2 MiB of VRAM.
        {"VRAM size", [] { return static_cast<int>(sceGeEdramGetSize()); }, 0x200000},
    });
}
