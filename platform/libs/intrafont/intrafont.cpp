// The text renderer for the system fonts at "flash0:/font/ltn%d.pgf". Our
// flash holds TrueType faces under those names; a font is read whole through
// the handheld's storage and drawn by FreeType into the graphics helper's draw
// buffer: a print goes into the frame's list (libs/common/draw_lists.hpp) and
// is drawn when the frame's pixels are needed; what it returns is known at
// once. Fonts 0 to 7 have an 18-pixel em at size 1.0, fonts 8 to 15 a
// 12-pixel one.
#include <graphics.h>
#include <intraFont.h>

#include "host/lifecycle.hpp"
#include "host/trace.hpp"
#include "libs/common/draw_lists.hpp"
#include "libs/common/guest_file.hpp"
#include "libs/graphics/draw_buffer.hpp"
#include "text_raster.hpp"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

struct intraFont {
    std::unique_ptr<hh::text::Face> face;
    hh::text::Style style;
    char text[1024]; // intraFontPrintf formats here: nothing allocated per call
};

namespace {

constexpr std::size_t kMaxFontBytes = 32u << 20;

// The calling program's renderer.
struct State : hh::LibraryState {
    std::shared_ptr<hh::text::Library> library;
    std::vector<intraFont *> fonts;

    // The program has ended: what it printed is drawn, and its fonts go,
    // and FreeType with them.
    ~State() override {
        hh::libs::lists::settleAll();
        for (intraFont *font : fonts) delete font;
    }
};

State &state() { return hh::programState<State>(); }

// A listed print: the font's face in the style as it was at the call.
void drawPrint(const hh::libs::Surface &surface, const hh::libs::lists::Record &record) {
    auto *face = static_cast<hh::text::Face *>(const_cast<void *>(record.source));
    const hh::text::Style style{std::bit_cast<float>(record.args[0]), record.args[1], record.args[2], record.args[3]};
    face->print(&surface, style, record.x, record.y, record.text);
}

float printText(intraFont *font, float x, float y, std::string_view text) {
    Color *pixels = hh::graphics::drawBuffer();
    if (!pixels) return font->face->print(nullptr, font->style, x, y, text);
    hh::libs::lists::Record print;
    print.draw = drawPrint;
    print.source = font->face.get();
    print.x = x;
    print.y = y;
    print.args[0] = std::bit_cast<std::uint32_t>(font->style.size);
    print.args[1] = font->style.color;
    print.args[2] = font->style.shadow;
    print.args[3] = font->style.options;
    print.text = text;
    const float end = font->face->printEnd(font->style, x, text);
    hh::libs::lists::record(hh::libs::Surface{pixels, SCREEN_WIDTH, SCREEN_HEIGHT, PSP_LINE_SIZE}, print, false);
    return end;
}

} // namespace

extern "C" {

int intraFontInit(void) {
    HH_API("intraFontInit");
    State &s = state();
    std::string error;
    if (!s.library) s.library = hh::text::newLibrary(error);
    if (!s.library) std::fprintf(stderr, "intraFontInit: %s; check the FreeType installation\n", error.c_str());
    return HH_RET(s.library ? 1 : 0);
}

void intraFontShutdown(void) {
    HH_API("intraFontShutdown");
    // Fonts still loaded keep FreeType until they are unloaded.
    state().library.reset();
    HH_VOID();
}

intraFont *intraFontLoad(const char *filename, unsigned int options) {
    HH_API("intraFontLoad");
    std::vector<std::uint8_t> bytes;
    std::string error;
    intraFont *font = nullptr;
    State &s = state();
    std::shared_ptr<hh::text::Library> library = s.library;
    if (!library) {
        std::fprintf(stderr, "intraFontLoad: %s: the renderer is not ready; call intraFontInit first\n",
                     filename ? filename : "(null)");
    } else if (!hh::libs::readGuestFile(filename, kMaxFontBytes, bytes, error)) {
        std::fprintf(stderr, "intraFontLoad: %s: %s; install the system fonts in flash0:/font/\n",
                     filename ? filename : "(null)", error.c_str());
    } else if (auto face =
                   hh::text::Face::open(library, std::move(bytes), hh::text::emPixelsForFontFile(filename), error)) {
        font = new intraFont{};
        font->face = std::move(face);
        font->style.options = options & INTRAFONT_CACHE_ASCII;
        if (options & INTRAFONT_CACHE_ASCII) font->face->cacheAscii(1.0f);
        s.fonts.push_back(font);
    } else {
        std::fprintf(stderr, "intraFontLoad: %s: %s; replace it with a TrueType font\n", filename, error.c_str());
    }
    return HH_RET(font, filename, options);
}

void intraFontUnload(intraFont *font) {
    HH_API("intraFontUnload");
    if (font) {
        hh::libs::lists::settleAll(); // prints listed use its face
        State &s = state();
        s.fonts.erase(std::remove(s.fonts.begin(), s.fonts.end(), font), s.fonts.end());
        delete font;
    }
    HH_VOID(static_cast<const void *>(font));
}

void intraFontSetStyle(intraFont *font, float size, unsigned int color, unsigned int shadowColor,
                       unsigned int options) {
    HH_API("intraFontSetStyle");
    if (font) {
        // A new size of a font that caches ASCII is rendered now, not mid-frame.
        if ((font->style.options & INTRAFONT_CACHE_ASCII) && size != font->style.size) font->face->cacheAscii(size);
        font->style.size = size;
        font->style.color = color;
        font->style.shadow = shadowColor;
        font->style.options = options | (font->style.options & INTRAFONT_CACHE_ASCII);
    }
    HH_VOID(static_cast<const void *>(font), size, color, shadowColor, options);
}

float intraFontPrint(intraFont *font, float x, float y, const char *text) {
    HH_API("intraFontPrint");
    const float end = (font && text) ? printText(font, x, y, text) : x;
    return HH_RET(end, static_cast<const void *>(font), x, y, text);
}

float intraFontPrintf(intraFont *font, float x, float y, const char *format, ...) {
    HH_API("intraFontPrintf");
    float end = x;
    const char *text = "";
    if (font && format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(font->text, sizeof font->text, format, args);
        va_end(args);
        text = font->text;
        end = printText(font, x, y, text);
    }
    return HH_RET(end, static_cast<const void *>(font), x, y, text);
}

float intraFontMeasureText(intraFont *font, const char *text) {
    HH_API("intraFontMeasureText");
    const float width = font && text ? font->face->measure(text, font->style.size) : 0.0f;
    return HH_RET(width, static_cast<const void *>(font), text);
}

} // extern "C"
