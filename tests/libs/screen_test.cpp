// The debug screen, the graphics helper and the text renderer on the handheld.
#include "handheld_test.hpp"
#include "libs/debug/debug_font.hpp"

#include <graphics.h>
#include <intraFont.h>
#include <pspdebug.h>
#include <pspdisplay.h>
#include <pspgu.h>
#include <pspthreadman.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

using namespace hh::test;

namespace {

// A screen is stored row after row, 480 words to a row with no padding, so (3, 2) is word 2 * 480
// + 3 = 963. at() throws past the last word, but an x of 480 on any row above the last quietly
// reads the start of the next row.
std::uint32_t pixel(const std::vector<std::uint32_t> &screen, int x, int y) {
    return screen.at(static_cast<std::size_t>(y) * 480 + x);
}

// A PNG of w x h pixels from 0xAABBGGRR words.
std::string pngOf(int w, int h, const std::function<std::uint32_t(int, int)> &colour) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y) * w + x] = colour(x, y);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    // On a little-endian host the word 0xAABBGGRR lies in memory as the bytes R, G, B, A, the
    // order this format asks for, so the words go to libpng unconverted.
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer given, libpng writes nothing and sets size to the bytes needed. The row
    // stride of 0 means rows packed without gaps, which is how pixels was filled.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) << image.message;
    // The second call sets size to the bytes it really wrote. Cutting the string to that keeps
    // stray zero bytes out of the file, and the test that halves a picture relies on the true
    // length.
    bytes.resize(size);
    return bytes;
}

// Whether the 7x8 cell (col, row) shows the glyph in these colours.
bool cellShows(const std::vector<std::uint32_t> &screen, int col, int row, unsigned char ch, std::uint32_t fg,
               std::uint32_t bg) {
    // The cell is checked 7 pixels wide although the font has 8 columns: glyphs stand 7 pixels
    // apart, so a glyph's eighth column is the first column of the next cell and may hold the next
    // glyph's pixels.
    for (int py = 0; py < 8; ++py)
        for (int px = 0; px < 7; ++px) {
            // Bit 0x80 is the leftmost pixel of a font row: px 0 tests 0x80 and px 6 tests 0x02. A
            // clear bit must show bg exactly, so a glyph drawn without its background fails too.
            const bool on = hh::debugscreen::kFont8x8[ch][py] & (0x80 >> px);
            if (pixel(screen, col * 7 + px, row * 8 + py) != (on ? fg : bg)) return false;
        }
    return true;
}

} // namespace

// The text is checked twice, as pixels in the snapshot and as the logged argument of the call, so
// the drawing and the trace must both carry the formatted string.
TEST(DebugScreenOnHandheld, PrintsIntoTheShownFrameWithTheTracedText) {
    Stick stick(false);
    Session s(stick, Session::bare(1, true));
    s.spawn("guest", 0x20, [] {
        pspDebugScreenInit();
        pspDebugScreenSetTextColor(0xFF00FF00u);
        pspDebugScreenPrintf("Kernel Lib: %08X", 0x80010002u);
        pspDebugScreenSetXY(3, 2);
        pspDebugScreenPrintf("%s", "ok");
        return 0;
    });
    // The snapshot is asked for before run(), and screen() is later given the same time to fetch
    // it.
    s.snapshot(0.5);
    EXPECT_EQ(s.run(), 0);
    const auto &screen = s.screen(0.5);
    ASSERT_EQ(screen.size(), 480u * 272u);
    const std::string line = "Kernel Lib: 80010002";
    // The line has 20 characters, so cells 0 to 19 of row 0 are compared, which are pixels 0 to
    // 139 across. The blank cells count as well: they must be wholly in the back colour.
    for (std::size_t i = 0; i < line.size(); ++i)
        EXPECT_TRUE(
            cellShows(screen, static_cast<int>(i), 0, static_cast<unsigned char>(line[i]), 0xFF00FF00u, 0xFF000000u))
            << "column " << i;
    // The back colour is 0 (the screen shows no alpha).
    EXPECT_TRUE(cellShows(screen, 3, 2, 'o', 0xFF00FF00u, 0xFF000000u));
    // SetXY(3, 2) puts the 'o' at pixel (21, 16), and the 'k' follows 7 pixels on at (28, 16).
    EXPECT_TRUE(cellShows(screen, 4, 2, 'k', 0xFF00FF00u, 0xFF000000u));
    // No glyph reaches this corner: the last of the 68 columns starts at pixel 469 and its glyph
    // ends at 476. Its colour therefore comes from the clearing and not from text.
    EXPECT_EQ(pixel(screen, 479, 271), 0xFF000000u) << "Init clears the screen";
    const auto printed = s.calls("pspDebugScreenPrintf");
    // This must be an ASSERT, since printed[0] is read next and would not exist in an empty log.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_NE(printed[0].args.find(line), std::string::npos) << printed[0].line;
}

// The flip makes the graphics' frame the shown one while debug text still goes to the start of
// VRAM. The guest therefore copies that hidden frame itself, and the snapshot covers the shown
// one.
TEST(DebugScreenOnHandheld, TextPrintedAfterGraphicsGoesIntoTheFrameOfInitNotTheOneShown) {
    Stick stick(false);
    Session s(stick, Session::bare(2, true));
    std::vector<std::uint32_t> initFrame;
    s.spawn("guest", 0x20, [&] {
        pspDebugScreenInit();
        initGraphics();
        guStart();
        clearScreen(0xFF336699u);
        flipScreen();
        sceDisplayWaitVblankStart();
        pspDebugScreenSetXY(0, 0);
        // This prints "-5 FFFFFFFB", so the first 'F' is in column 3, after the blank in column 2.
        pspDebugScreenPrintf("%d %X", -5, -5);
        const auto *vram = static_cast<const std::uint32_t *>(sceGeEdramGetAddr());
        // A frame in VRAM has 512 words a row, of which the first 480 are visible. Leaving out the
        // other 32 gives the copy the layout that pixel() and cellShows() expect.
        for (int y = 0; y < 272; ++y) initFrame.insert(initFrame.end(), vram + y * 512, vram + y * 512 + 480);
        // Keeps the program running past 0.5 seconds, when the snapshot is taken.
        sceKernelDelayThread(1000000);
        return 0;
    });
    s.snapshot(0.5);
    EXPECT_EQ(s.run(), 0);
    const auto &screen = s.screen(0.5);
    ASSERT_EQ(screen.size(), 480u * 272u);
    // Text drawn here by mistake would change this pixel whatever the glyph looks like, because a
    // glyph also paints its background.
    EXPECT_EQ(pixel(screen, 0, 0), 0xFF336699u) << "the graphics' frame on screen is untouched";
    EXPECT_EQ(pixel(screen, 200, 100), 0xFF336699u);
    ASSERT_EQ(initFrame.size(), 480u * 272u);
    // The background is 0x00000000 here and not 0xFF000000 as in a snapshot: this copy comes
    // straight from VRAM and keeps the alpha byte that was written.
    EXPECT_TRUE(cellShows(initFrame, 0, 0, '-', 0xFFFFFFFFu, 0x00000000u));
    EXPECT_TRUE(cellShows(initFrame, 1, 0, '5', 0xFFFFFFFFu, 0x00000000u));
    EXPECT_TRUE(cellShows(initFrame, 3, 0, 'F', 0xFFFFFFFFu, 0x00000000u));
}

TEST(GraphicsOnHandheld, DrawsOffScreenAndShowsTheFrameAtTheNextVblank) {
    Stick stick(false);
    // 3 x 2: opaque colours and one half-transparent white pixel.
    stick.write("ms0:/img.png", pngOf(3, 2, [](int x, int y) {
                    // Red stays 0, x sets green and y sets blue, so each pixel tells where it came
                    // from: (1, 0) is 0xFF005000 and (1, 1) is 0xFFC85000, as 80 is 0x50 and 200
                    // is 0xC8.
                    return (x == 2 && y == 1) ? 0x80FFFFFFu : 0xFF000000u | (x * 80u) << 8 | (y * 200u) << 16;
                }));
    Color *draw = nullptr, *shown = nullptr;
    unsigned char *vram = nullptr;
    bool loaded = false;
    Session s(stick, Session::bare(2, true));
    s.spawn("guest", 0x20, [&] {
        initGraphics();
        // Both addresses are taken before the flip, which changes which frame is drawn and which
        // is shown.
        draw = getVramDrawBuffer();
        shown = getVramDisplayBuffer();
        vram = static_cast<unsigned char *>(sceGeEdramGetAddr());
        Image *image = loadImage("img.png"); // beside the program: ms0:/
        loaded = image != nullptr;
        guStart();
        clearScreen(0xFF0000FFu);
        sceGuTexMode(GU_PSM_8888, 0, 0, 1);
        // The position is rounded to the nearest pixel, (10, 21), so the image covers columns 10
        // to 12 and rows 21 to 22.
        blit(image, 10.4f, 20.6f);
        sceGuFinish();
        sceGuSync(0, 0);
        // The drawing is complete by now, yet the snapshot at 0.1 falls inside this wait and must
        // still show the old frame. The one at 0.5 falls inside the wait after the flip.
        sceKernelDelayThread(200000); // drawn but not yet shown
        flipScreen();
        sceDisplayWaitVblankStart();
        sceKernelDelayThread(500000);
        return 0;
    });
    s.snapshot(0.1);
    s.snapshot(0.5);
    EXPECT_EQ(s.run(), 0);
    ASSERT_TRUE(loaded) << s.stderrText;
    // As on the device, the first frame shown is VRAM's start (the debug
    // screen's frame) and the one drawn follows it.
    const std::ptrdiff_t frame = 512 * 272 * 4;
    EXPECT_EQ(reinterpret_cast<unsigned char *>(shown) - vram, 0);
    // A frame is 512 * 272 words of 4 bytes, 0x88000 bytes, so the second frame starts just where
    // the first ends.
    EXPECT_EQ(reinterpret_cast<unsigned char *>(draw) - vram, frame);
    const auto &before = s.screen(0.1), &after = s.screen(0.5);
    ASSERT_EQ(before.size(), 480u * 272u);
    ASSERT_EQ(after.size(), 480u * 272u);
    EXPECT_EQ(pixel(before, 200, 100), 0xFF000000u) << "the drawn frame is not shown before the flip";
    EXPECT_EQ(pixel(after, 200, 100), 0xFF0000FFu);
    EXPECT_EQ(pixel(after, 10, 21), 0xFF000000u);
    EXPECT_EQ(pixel(after, 11, 21), 0xFF005000u);
    EXPECT_EQ(pixel(after, 11, 22), 0xFFC85000u);
    // Alpha 0x80 is 128 of 255. Red is 255 in both colours and stays so, while green and blue rise
    // from 0 to 128, or 0x80.
    EXPECT_EQ(pixel(after, 12, 22), 0xFF8080FFu) << "half white over red";
    // The next four pixels lie just left of, above, right of and below the image. They keep the
    // clear colour, which catches a wrong rounding or size.
    EXPECT_EQ(pixel(after, 9, 21), 0xFF0000FFu);
    EXPECT_EQ(pixel(after, 10, 20), 0xFF0000FFu);
    EXPECT_EQ(pixel(after, 13, 21), 0xFF0000FFu);
    EXPECT_EQ(pixel(after, 10, 23), 0xFF0000FFu);
}

TEST(GraphicsOnHandheld, BadImagesGiveNullAndSayWhy) {
    Stick stick(false);
    stick.write("ms0:/wide.png", pngOf(600, 4, [](int, int) { return 0xFF00FF00u; }));
    stick.write("ms0:/text.png", "this is not a picture");
    const std::string good = pngOf(16, 16, [](int x, int) { return 0xFF000000u | x; });
    // Half of a real PNG still begins with a valid signature, so unlike text.png it is not refused
    // at its first bytes.
    stick.write("ms0:/cut.png", good.substr(0, good.size() / 2));
    std::vector<bool> loaded;
    Session s(stick, Session::bare(1, true));
    s.spawn("guest", 0x20, [&] {
        for (const char *name : {"missing.png", "wide.png", "text.png", "cut.png", "ms0:/none/x.png"})
            loaded.push_back(loadImage(name) != nullptr);
        return 0;
    });
    EXPECT_EQ(s.run(), 0);
    // One entry for each name tried, so the program must also have gone on after every refusal.
    EXPECT_EQ(loaded, std::vector<bool>(5, false));
    for (const char *said :
         {"missing.png", "wide.png: the image is 600x4", "text.png: not a readable PNG", "cut.png: not a readable PNG"})
        EXPECT_NE(s.stderrText.find(said), std::string::npos) << said << " not in:\n" << s.stderrText;
}

namespace {

// The smallest box around the drawn pixels, with right and bottom inclusive. The start values are
// inside out, so the first pixel found sets all four sides; with no ink right and bottom stay -1,
// which no check below accepts.
struct Ink {
    int left = 480, right = -1, top = 272, bottom = -1;
    std::uint32_t brightestGreen = 0;
};

Ink inkOf(const std::vector<std::uint32_t> &screen, std::uint32_t background) {
    Ink ink;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x)
            if (pixel(screen, x, y) != background) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                // In 0xAABBGGRR words green is bits 8 to 15. The brightest value is that of a
                // fully covered pixel, as the smoothed edges of a glyph mix with the black
                // background.
                ink.brightestGreen = std::max(ink.brightestGreen, pixel(screen, x, y) >> 8 & 0xFF);
            }
    return ink;
}

} // namespace

TEST(TextOnHandheld, SystemFontsPrintCentredOnTheBaselineAndReturnTheEnd) {
    Stick stick(true);
    bool loadedAll = false;
    float centredEnd = 0, rightEnd = 0, width = 0, undrawnEnd = 0, big = 0, small = 0;
    Session s(stick, Session::bare(2, true));
    s.spawn("guest", 0x20, [&] {
        intraFontInit();
        intraFont *bold = intraFontLoad("flash0:/font/ltn4.pgf", INTRAFONT_CACHE_ASCII);
        intraFont *regular = intraFontLoad("flash0:/font/ltn0.pgf", INTRAFONT_CACHE_ASCII);
        intraFont *smallFont = intraFontLoad("flash0:/font/ltn8.pgf", INTRAFONT_CACHE_ASCII);
        loadedAll = bold && regular && smallFont;
        // Leaves before a null font is used; the ASSERT on loadedAll then reports it before the
        // unset measures are compared.
        if (!loadedAll) return 0;
        intraFontSetStyle(bold, 1.8f, 0xFF0CFC3Du, 0, INTRAFONT_ALIGN_CENTER);
        undrawnEnd = intraFontPrint(bold, 100, 50, "x"); // no graphics yet: measured only
        // Measured after the style is set, so the width is that of the text at size 1.8. Both
        // later prints give the same string in that size and can be checked against it.
        width = intraFontMeasureText(bold, "10 : 42");
        big = intraFontMeasureText(regular, "Time View");
        small = intraFontMeasureText(smallFont, "Time View");
        initGraphics();
        guStart();
        clearScreen(0xFF000000u);
        centredEnd = intraFontPrint(bold, 220, 140, "10 : 42");
        flipScreen();
        sceDisplayWaitVblankStart();
        sceKernelDelayThread(300000);
        guStart();
        clearScreen(0xFF000000u);
        intraFontSetStyle(bold, 1.8f, 0xFF0CFC3Du, 0, INTRAFONT_ALIGN_RIGHT);
        // The format gives "10 : 42" again, so width holds for this right-aligned print too.
        rightEnd = intraFontPrintf(bold, 400, 200, "%d : %02d", 10, 42);
        flipScreen();
        sceDisplayWaitVblankStart();
        sceKernelDelayThread(300000);
        for (intraFont *f : {bold, regular, smallFont}) intraFontUnload(f);
        intraFontShutdown();
        return 0;
    });
    s.snapshot(0.2);
    // Each frame is held for 0.3 seconds after its vblank: 0.2 falls in the first hold and 0.6
    // near the end of the second. Shorter waits would move the second snapshot past it.
    s.snapshot(0.6);
    EXPECT_EQ(s.run(), 0);
    ASSERT_TRUE(loadedAll) << s.stderrText;
    EXPECT_GT(width, 60.0f);
    EXPECT_LT(width, 160.0f);
    // The two sizes are measured in the same default style, so their ratio is that of the fonts
    // themselves, about 0.67.
    EXPECT_NEAR(small / big, 12.0f / 18.0f, 0.08f) << "ltn8 is the small font";
    // The returned end is the x where the text stops: half the width past the centre when centred,
    // and the given x itself when aligned right.
    EXPECT_FLOAT_EQ(centredEnd, 220.0f + width / 2);
    EXPECT_FLOAT_EQ(rightEnd, 400.0f);
    EXPECT_GT(undrawnEnd, 100.0f);

    const Ink centred = inkOf(s.screen(0.2), 0xFF000000u);
    // The baseline given is y = 140, and the lowest inked row is the one just above it.
    EXPECT_EQ(centred.bottom, 139) << "digits sit on the baseline";
    // right is inclusive, so the ink's edge is right + 1. The slack of 3 pixels allows for the
    // blank margins of the outer glyphs, which count in the width but leave no ink.
    EXPECT_NEAR((centred.left + centred.right + 1) / 2.0, 220.0, 3.0);
    EXPECT_EQ(centred.brightestGreen, 0xFCu);
    const Ink right = inkOf(s.screen(0.6), 0xFF000000u);
    EXPECT_EQ(right.bottom, 199);
    EXPECT_NEAR(right.right + 1, 400.0, 3.0);
    EXPECT_NEAR(right.left, 400.0 - width, 4.0);
}

TEST(TextOnHandheld, FontsThatCannotBeReadGiveNull) {
    Stick stick(true);
    stick.write("flash0:/font/ltn1.pgf", std::string(4000, 'x'));
    stick.write("flash0:/font/ltn2.pgf", "");
    std::vector<bool> loaded;
    Session s(stick, Session::bare(1, true));
    s.spawn("guest", 0x20, [&] {
        intraFontInit();
        // Three kinds of failure: content that is no font, an empty file, and ltn9.pgf, which this
        // test does not write and which must not exist.
        for (const char *f : {"flash0:/font/ltn1.pgf", "flash0:/font/ltn2.pgf", "flash0:/font/ltn9.pgf"})
            loaded.push_back(intraFontLoad(f, INTRAFONT_CACHE_ASCII) != nullptr);
        // A good font still loads after the three failures, and without the cache option.
        loaded.push_back(intraFontLoad("flash0:/font/ltn0.pgf", 0) != nullptr);
        return 0;
    });
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(loaded, (std::vector<bool>{false, false, false, true}));
    for (const char *said : {"ltn1.pgf: not a font", "ltn2.pgf: the file is empty", "ltn9.pgf: cannot open"})
        EXPECT_NE(s.stderrText.find(said), std::string::npos) << said << " not in:\n" << s.stderrText;
}

// A clear is put off while the next drawing may cover it all, and must end
// as if done at once whatever comes between. Each case's frames are drawn
// twice: once as they come, and once with the draw buffer asked for right
// after each clear, which makes the clear happen then; the screens must be
// the same.
TEST(GraphicsOnHandheld, AClearPutOffEndsAsIfDoneAtOnce) {
    // The products overflow into the next channel: x = 100 gives 300, or 0x12C, whose top bit
    // lands in blue. That does no harm, as OR can set bits but not clear them, so alpha stays 0xFF
    // and each pixel is opaque.
    const auto opaque = [](int x, int y) { return 0xFF000000u | (x * 3u) << 8 | (y * 5u) << 16 | (x ^ y); };
    enum Between { kNothing, kDebugText, kText };
    const struct {
        const char *name;
        int w, h;
        // The rounded position decides whether the clear can still be seen. 512 x 300 at (-5.4,
        // -3) covers columns -5 to 506 and rows -3 to 296, the whole screen; 480 x 272 at 0.5
        // starts at column 1 and leaves column 0 to the clear.
        float x, y;
        // Gives pixel (7, 9) alpha 0x80. The clear colour shows through it, so even an image as
        // large as the screen does not replace the clear.
        bool halfTransparentPixel;
        Between between;
    } cases[] = {
        {"the screen, opaque", 480, 272, 0, 0, false, kNothing},
        {"larger, opaque, from off the screen", 512, 300, -5.4f, -3, false, kNothing},
        {"the screen, one pixel half transparent", 480, 272, 0, 0, true, kNothing},
        {"one column short", 479, 272, 0, 0, false, kNothing},
        {"one row short", 480, 271, 0, 0, false, kNothing},
        {"rounded one pixel right", 480, 272, 0.5f, 0, false, kNothing},
        {"the screen, debug text before it", 480, 272, 0, 0, false, kDebugText},
        {"the top 8 rows left out, debug text there before it", 480, 264, 0, 8, false, kDebugText},
        {"the screen, text before it", 480, 272, 0, 0, false, kText},
        {"the top 10 rows left out, text there before it", 480, 262, 0, 10, false, kText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Indexed by run (0 put off, 1 at once), then by frame.
        std::vector<std::uint32_t> screens[2][2];
        for (int atOnce = 0; atOnce < 2; ++atOnce) {
            Stick stick(true);
            stick.write("ms0:/bg.png", pngOf(c.w, c.h, [&](int x, int y) {
                            return c.halfTransparentPixel && x == 7 && y == 9 ? 0x80FFFFFFu : opaque(x, y);
                        }));
            bool loaded = false;
            Session s(stick, Session::bare(2, true));
            s.spawn("guest", 0x20, [&] {
                pspDebugScreenInit();
                intraFontInit();
                intraFont *font = intraFontLoad("flash0:/font/ltn0.pgf", INTRAFONT_CACHE_ASCII);
                Image *image = loadImage("bg.png");
                loaded = image && font;
                initGraphics();
                // Two frames, so that both frame buffers (the debug screen's
                // too) are drawn this way.
                for (Color clear : {0xFF2040C0u, 0xFFC04020u}) {
                    guStart();
                    clearScreen(clear);
                    // Called for its effect alone: handing out the buffer's address forces the
                    // pending clear, since the program could read or write there.
                    if (atOnce) getVramDrawBuffer();
                    if (c.between == kDebugText) {
                        // This text goes to the start of VRAM, which is the shown frame in the
                        // first pass and the one being drawn in the second. There a clear done too
                        // late would wipe out the text, visible when the image leaves the top 8
                        // rows free.
                        pspDebugScreenSetXY(0, 0);
                        pspDebugScreenPrintf("between %08X", clear);
                    }
                    if (c.between == kText) intraFontPrint(font, 5, 12, "between");
                    blit(image, c.x, c.y);
                    sceGuFinish();
                    sceGuSync(0, 0);
                    flipScreen();
                    sceDisplayWaitVblankStart();
                    // Holds each frame for 0.2 seconds, so that the snapshot at 0.1 sees the first
                    // and the one at 0.3 the second.
                    sceKernelDelayThread(200000);
                }
                return 0;
            });
            s.snapshot(0.1);
            s.snapshot(0.3);
            EXPECT_EQ(s.run(), 0);
            ASSERT_TRUE(loaded) << s.stderrText;
            screens[atOnce][0] = s.screen(0.1);
            screens[atOnce][1] = s.screen(0.3);
        }
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(screens[0][frame].size(), 480u * 272u);
            const auto &late = screens[0][frame], &atOnce = screens[1][frame];
            // The index of the first differing pixel, or 480 * 272 = 130560 when there is none. An
            // index of 1000 is reported as 40,2.
            const auto differ = std::mismatch(late.begin(), late.end(), atOnce.begin()).first - late.begin();
            EXPECT_EQ(differ, 480 * 272) << "frame " << frame << ": first different pixel " << differ % 480 << ","
                                         << differ / 480;
        }
        // Where the image leaves the screen out, each frame shows its clear.
        if (c.w == 479 && c.x == 0) {
            // Comparing the two runs would not notice a clear lost in both. Column 479, which the
            // narrower image leaves free, is therefore also checked against the clear colours
            // themselves.
            EXPECT_EQ(pixel(screens[0][0], 479, 100), 0xFF2040C0u);
            EXPECT_EQ(pixel(screens[0][1], 479, 100), 0xFFC04020u);
        }
    }
}

// A blit put off shows the pixels the image had at the blit, whatever the
// program writes into them before the frame is seen. Each case's frames are
// drawn with the lists and at once (MachineConfig::drawAtOnce); the screens
// must be the same. The first blit, of an image not written yet, is put off.
TEST(GraphicsOnHandheld, ABlitPutOffShowsTheImageAsItWasAtTheBlit) {
    const Color before = 0xFF1040E0u, after = 0xFF20C040u;
    enum Step { kClear, kBlitLeft, kBlitRight, kWriteAll, kWriteLastPixel, kFlip };
    const Color black = 0xFF000000u;
    const struct {
        const char *name;
        std::vector<Step> steps;
        // The clear colour in the case that clears again after the left blit, and otherwise the
        // image's colour before the write.
        Color left; // what the first frame shows where the left blit went
    } cases[] = {
        {"blit, write, blit", {kClear, kBlitLeft, kWriteAll, kBlitRight, kFlip}, before},
        {"blit, write its last pixel, blit", {kClear, kBlitLeft, kWriteLastPixel, kBlitRight, kFlip}, before},
        {"blit, write, clear, blit", {kClear, kBlitLeft, kWriteAll, kClear, kBlitRight, kFlip}, black},
        {"a write between two frames", {kClear, kBlitLeft, kFlip, kWriteAll, kClear, kBlitRight, kFlip}, before},
        {"never written", {kClear, kBlitLeft, kBlitRight, kFlip, kClear, kBlitRight, kFlip}, before},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> screens[2][2];
        for (int atOnce = 0; atOnce < 2; ++atOnce) {
            Stick stick(false);
            stick.write("ms0:/img.png", pngOf(40, 30, [&](int, int) { return before; }));
            bool loaded = false, firstBlitDrawn = false;
            Session::Options o = Session::bare(2, true);
            // The run that draws at once is the reference for the one that uses the lists.
            o.drawAtOnce = atOnce == 1;
            Session s(stick, o);
            s.spawn("guest", 0x20, [&] {
                // Taken before anything is listed: the frame as the lists left it.
                auto *firstFrame = static_cast<Color *>(sceGeEdramGetAddr()) + 512 * 272;
                Image *image = loadImage("img.png");
                loaded = image != nullptr;
                if (!loaded) return 0;
                initGraphics();
                bool blitted = false;
                for (Step step : c.steps) {
                    switch (step) {
                    case kClear: clearScreen(black); break;
                    case kBlitLeft:
                    case kBlitRight:
                        // The image is 40 x 30, so the left blit covers columns 10 to 49 and the
                        // right one 100 to 139. They do not overlap, and each keeps the colour of
                        // its own moment.
                        blit(image, step == kBlitLeft ? 10.0f : 100.0f, 10.0f);
                        // Looks into the frame right after the first blit, at its top left pixel.
                        // It already has the image's colour when drawing at once and not yet when
                        // the blit is put off.
                        if (!blitted) firstBlitDrawn = firstFrame[10 * 512 + 10] == before;
                        blitted = true;
                        break;
                    case kWriteAll:
                        // A plain store into the image's memory, with no library call to announce
                        // it. Rows are textureWidth words apart, which need not be imageWidth.
                        for (int y = 0; y < image->imageHeight; ++y)
                            for (int x = 0; x < image->imageWidth; ++x)
                                image->data[y * image->textureWidth + x] = after;
                        break;
                    // The last pixel of the 40 x 30 image, column 39 of row 29. A check for
                    // changes that looked at just the start of the image would miss it.
                    case kWriteLastPixel: image->data[29 * image->textureWidth + 39] = after; break;
                    case kFlip:
                        flipScreen();
                        sceDisplayWaitVblankStart();
                        sceKernelDelayThread(200000);
                        break;
                    }
                }
                return 0;
            });
            s.snapshot(0.1);
            s.snapshot(0.3);
            EXPECT_EQ(s.run(), 0);
            ASSERT_TRUE(loaded) << s.stderrText;
            // Proves that the two runs really differ in when they draw; if both drew at once, the
            // comparison below would pass without testing anything.
            EXPECT_EQ(firstBlitDrawn, atOnce == 1) << (atOnce ? "drawn at once" : "put off");
            screens[atOnce][0] = s.screen(0.1);
            screens[atOnce][1] = s.screen(0.3);
        }
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(screens[0][frame].size(), 480u * 272u);
            const auto &late = screens[0][frame], &atOnce = screens[1][frame];
            const auto differ = std::mismatch(late.begin(), late.end(), atOnce.begin()).first - late.begin();
            EXPECT_EQ(differ, 480 * 272) << "frame " << frame << ": first different pixel " << differ % 480 << ","
                                         << differ / 480;
        }
        // The first and last pixels of the left blit, (10 + 39, 10 + 29) being (49, 39), the one
        // that kWriteLastPixel changes. The reference run is checked against a fixed colour, and
        // the comparison above carries that over to the run with lists.
        EXPECT_EQ(pixel(screens[1][0], 10, 10), c.left);
        EXPECT_EQ(pixel(screens[1][0], 49, 39), c.left);
    }
}
