// The graphics helper: two 32-bit frames of stride 512 in VRAM, one drawn
// while the other is shown. As on the device, the first is at the start of
// VRAM, where the debug screen prints, so debug text shows over the frames.
// Images come from PNG files read through the handheld's storage. Clears and
// blits of loaded images whose pixels the program has not written go into the
// frame's list (libs/common/draw_lists.hpp) and are drawn when the frame's
// pixels are needed, from the pixels as loaded (image.hpp: pixelsAsMade).
#include <graphics.h>
#include <pspdisplay.h>
#include <pspgu.h>

#include "host/lifecycle.hpp"
#include "libs/common/guest_file.hpp"
#include "libs/common/draw_lists.hpp"
#include "host/trace.hpp"
#include "draw_buffer.hpp"
#include "image.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kFrameBytes = static_cast<std::size_t>(PSP_LINE_SIZE) * SCREEN_HEIGHT * 4;
constexpr std::size_t kMaxPngBytes = 16u << 20; // far above any 512x512 PNG

struct Frames {
    bool on = false;
    Color *draw = nullptr;
    Color *shown = nullptr;
};

// The calling program's helper.
struct State : hh::LibraryState {
    Frames frames;
    // Loaded and not freed: the system reclaims them when the program ends.
    // Whether all of an image's pixels are opaque is found once, at load,
    // and holds while the image keeps the pixels and sizes it was loaded with.
    struct Loaded {
        Image *image;
        Image asLoaded;
        bool opaque;
        bool unchanged() const {
            return image->data == asLoaded.data && image->imageWidth == asLoaded.imageWidth &&
                   image->imageHeight == asLoaded.imageHeight && image->textureWidth == asLoaded.textureWidth;
        }
    };
    std::vector<Loaded> images;

    // The program has ended: the images it did not free go with it, and
    // what it drew is drawn.
    ~State() override {
        hh::libs::lists::settleAll();
        for (const Loaded &loaded : images) hh::graphics::deleteImage(loaded.image);
    }

    std::vector<Loaded>::iterator find(const Image *image) {
        return std::find_if(images.begin(), images.end(), [image](const Loaded &l) { return l.image == image; });
    }
};

State &state() { return hh::programState<State>(); }

hh::libs::Surface drawSurface(const Frames &frames) {
    return hh::libs::Surface{frames.draw, SCREEN_WIDTH, SCREEN_HEIGHT, PSP_LINE_SIZE};
}

// The program holds a pointer into VRAM from now on: drawing there is done at once.
void handOutVram() { hh::libs::lists::handedOut(sceGeEdramGetAddr(), sceGeEdramGetSize()); }

// A listed blit: the image's pixels, read when the list runs, and its sizes
// as they were at the blit.
void drawBlit(const hh::libs::Surface &surface, const hh::libs::lists::Record &record) {
    Image image{};
    image.data = static_cast<Color *>(const_cast<void *>(record.source));
    image.textureWidth = static_cast<int>(record.args[0]);
    image.imageWidth = static_cast<int>(record.args[1]);
    image.imageHeight = static_cast<int>(record.args[2]);
    hh::graphics::blitImage(surface, image, record.x, record.y, record.args[3] != 0);
}

} // namespace

extern "C" {

void initGraphics(void) {
    HH_API("initGraphics");
    auto *vram = static_cast<unsigned char *>(sceGeEdramGetAddr());
    if (!vram || sceGeEdramGetSize() < 2 * kFrameBytes) {
        std::fprintf(stderr, "initGraphics: VRAM is missing or smaller than two frames; graphics stay off\n");
        HH_VOID();
        return;
    }
    State &s = state();
    hh::libs::lists::settleAll();
    s.frames.on = true;
    s.frames.shown = reinterpret_cast<Color *>(vram);
    s.frames.draw = reinterpret_cast<Color *>(vram + kFrameBytes);
    for (Color *frame : {s.frames.shown, s.frames.draw})
        hh::graphics::fill({frame, SCREEN_WIDTH, SCREEN_HEIGHT, PSP_LINE_SIZE}, 0xFF000000u);
    sceDisplaySetMode(0, SCREEN_WIDTH, SCREEN_HEIGHT);
    sceDisplaySetFrameBuf(s.frames.shown, PSP_LINE_SIZE, PSP_DISPLAY_PIXEL_FORMAT_8888, PSP_DISPLAY_SETBUF_IMMEDIATE);
    HH_VOID();
}

void disableGraphics(void) {
    HH_API("disableGraphics");
    hh::libs::lists::settleAll();
    state().frames = Frames{};
    HH_VOID();
}

Image *loadImage(const char *filename) {
    HH_API("loadImage");
    std::vector<std::uint8_t> bytes;
    std::string error;
    Image *image = nullptr;
    if (!hh::libs::readGuestFile(filename, kMaxPngBytes, bytes, error)) {
        std::fprintf(stderr, "loadImage: %s: %s; put a PNG of at most 512x512 pixels there\n",
                     filename ? filename : "(null)", error.c_str());
    } else if (!(image = hh::graphics::decodePng(bytes.data(), bytes.size(), error))) {
        std::fprintf(stderr, "loadImage: %s: %s; replace it with a PNG of at most 512x512 pixels\n", filename,
                     error.c_str());
    } else {
        const bool opaque = hh::graphics::allOpaque(*image);
        state().images.push_back({image, *image, opaque});
    }
    return HH_RET(image, filename);
}

void freeImage(Image *image) {
    HH_API("freeImage");
    // Only an image that loadImage gave and that is not freed yet.
    State &s = state();
    if (auto it = s.find(image); it != s.images.end()) {
        hh::libs::lists::settleAll(); // blits listed read its pixels
        s.images.erase(it);
        hh::graphics::deleteImage(image);
    }
    HH_VOID(static_cast<const void *>(image));
}

void guStart(void) {
    HH_API("guStart");
    static unsigned int list[64];
    sceGuStart(GU_DIRECT, list);
    HH_VOID();
}

void clearScreen(Color color) {
    HH_API("clearScreen");
    if (State &s = state(); s.frames.on) hh::libs::lists::fill(drawSurface(s.frames), color);
    HH_VOID(color);
}

void blit(Image *image, float x, float y) {
    HH_API("blit");
    if (State &s = state(); s.frames.on && image) {
        const hh::libs::Surface surface = drawSurface(s.frames);
        // Put off, a blit reads the pixels as loaded, which the program
        // cannot write: the same as its own while it has written none.
        const Color *asLoaded = nullptr;
        if (auto it = s.find(image);
            it != s.images.end() && it->unchanged() && (asLoaded = hh::graphics::pixelsAsMade(*image))) {
            hh::libs::lists::Record blit;
            blit.draw = drawBlit;
            blit.source = asLoaded;
            blit.x = x;
            blit.y = y;
            blit.args[0] = static_cast<std::uint32_t>(image->textureWidth);
            blit.args[1] = static_cast<std::uint32_t>(image->imageWidth);
            blit.args[2] = static_cast<std::uint32_t>(image->imageHeight);
            blit.args[3] = it->opaque;
            hh::libs::lists::record(surface, blit, it->opaque && hh::graphics::coversSurface(surface, *image, x, y));
        } else {
            // An image the program made, changed or wrote pixels of is drawn
            // now, blended pixel by pixel.
            hh::libs::lists::settleAll();
            hh::graphics::blitImage(surface, *image, x, y);
        }
    }
    HH_VOID(static_cast<const void *>(image), x, y);
}

void flipScreen(void) {
    HH_API("flipScreen");
    if (State &s = state(); s.frames.on) {
        // Each frame keeps its list: the display runs it if it shows the frame.
        std::swap(s.frames.draw, s.frames.shown);
        sceDisplaySetFrameBuf(s.frames.shown, PSP_LINE_SIZE, PSP_DISPLAY_PIXEL_FORMAT_8888,
                              PSP_DISPLAY_SETBUF_NEXTFRAME);
    }
    HH_VOID();
}

Color *getVramDrawBuffer(void) {
    HH_API("getVramDrawBuffer");
    // A program keeps the pointer.
    if (hh_trace_guard_.outermost() && hh::callerIsProgram()) handOutVram();
    hh::libs::lists::settleAll();
    return HH_RET(state().frames.on ? state().frames.draw : nullptr);
}

Color *getVramDisplayBuffer(void) {
    HH_API("getVramDisplayBuffer");
    if (hh_trace_guard_.outermost() && hh::callerIsProgram()) handOutVram();
    hh::libs::lists::settleAll();
    return HH_RET(state().frames.on ? state().frames.shown : nullptr);
}

} // extern "C"

namespace hh::graphics {

Color *drawBuffer() { return state().frames.on ? state().frames.draw : nullptr; }

} // namespace hh::graphics
