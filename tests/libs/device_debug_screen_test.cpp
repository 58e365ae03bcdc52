// The debug text screen answers as the SDK's own does (its source,
// src/debug/scr_printf.c, is the reference): cursor moves, where and how
// glyphs are drawn, and what Init fixes.
#include "device_answers.hpp"

#include <pspdebug.h>
#include <pspdisplay.h>

#include <cstring>

using namespace hh::test;

namespace {

// A word of the frame that Init fixed: the start of VRAM, 512 words a row.
int initFramePixel(int x, int y) {
    return static_cast<int>(static_cast<const std::uint32_t *>(sceGeEdramGetAddr())[y * 512 + x]);
}

int printData(const char *text) { return pspDebugScreenPrintData(text, static_cast<int>(std::strlen(text))); }

} // namespace

TEST(DeviceAnswers, DebugScreenBeforeInit) {
    expectDeviceAnswers({
        // Before Init nothing is printed and the cursor stays.
        {"PrintData \"abc\" before Init", [] { return printData("abc"); }, 0},
        {"GetX after it", [] { return pspDebugScreenGetX(); }, 0},
    });
}

TEST(DeviceAnswers, DebugScreen) {
    const std::string row(68, '#');
    expectDeviceAnswers(
        {
            {"PrintData \"abc\"", [] { return printData("abc"); }, 3},
            {"GetX", [] { return pspDebugScreenGetX(); }, 3},
            // SetXY ignores each coordinate that is outside the 68 x 34 grid.
            {"SetXY(3, 4); GetX",
             [] {
                 pspDebugScreenSetXY(3, 4);
                 return pspDebugScreenGetX();
             },
             3},
            {"SetXY(70, 5); GetX",
             [] {
                 pspDebugScreenSetXY(70, 5);
                 return pspDebugScreenGetX();
             },
             3},
            {"GetY", [] { return pspDebugScreenGetY(); }, 5},
            {"SetXY(-1, 34); GetX",
             [] {
                 pspDebugScreenSetXY(-1, 34);
                 return pspDebugScreenGetX();
             },
             3},
            {"GetY", [] { return pspDebugScreenGetY(); }, 5},
            {"SetXY(67, 33); GetY",
             [] {
                 pspDebugScreenSetXY(67, 33);
                 return pspDebugScreenGetY();
             },
             33},
            // Glyphs are 8 pixels wide at a 7-pixel pitch: the eighth column is
            // painted (here in the back colour) and the ninth is not.
            {"SetBackColor(0xFF0000FF); SetXY(0, 10); Printf \"M\"; pixel (7, 80)",
             [] {
                 pspDebugScreenSetBackColor(0xFF0000FFu);
                 pspDebugScreenSetXY(0, 10);
                 pspDebugScreenPrintf("M");
                 return initFramePixel(7, 80);
             },
             0xFF0000FF},
            {"pixel (8, 80)", [] { return initFramePixel(8, 80); }, 0x00000000},
            // A line that wraps clears the row it moves to, up to the last glyph's eighth column.
            {"SetXY(0, 13); Printf \"xyz\"; SetBackColor(0xFF00FF00); a full row from (0, 12); pixel (100, 104)",
             [row] {
                 pspDebugScreenSetXY(0, 13);
                 pspDebugScreenPrintf("xyz");
                 pspDebugScreenSetBackColor(0xFF00FF00u);
                 pspDebugScreenSetXY(0, 12);
                 pspDebugScreenPrintf("%s", row.c_str());
                 return initFramePixel(100, 104);
             },
             0xFF00FF00},
            {"pixel (476, 111)", [] { return initFramePixel(476, 111); }, 0xFF00FF00},
            {"pixel (477, 111)", [] { return initFramePixel(477, 111); }, 0x00000000},
            {"GetY after the wrap", [] { return pspDebugScreenGetY(); }, 13},
            // Text goes into the frame that Init fixed, whichever the display shows.
            {"SetFrameBuf(VRAM + 0x88000); SetXY(0, 20); Printf \"M\"; pixel (7, 160) of Init's frame",
             [] {
                 auto *other = static_cast<char *>(sceGeEdramGetAddr()) + 0x88000;
                 sceDisplaySetFrameBuf(other, 512, PSP_DISPLAY_PIXEL_FORMAT_8888, PSP_DISPLAY_SETBUF_IMMEDIATE);
                 pspDebugScreenSetXY(0, 20);
                 pspDebugScreenPrintf("M");
                 return initFramePixel(7, 160);
             },
             0xFF00FF00},
        },
        true, [] { pspDebugScreenInit(); });
}
