// The display: frame buffers in VRAM and the picture they show.
#include "display.hpp"

#include "host/video_memory.hpp"
#include "pspdisplay.h"
#include "psperror.h"

#include <cstdlib>
#include <cstring>

namespace hh {

Display::Display() {
    // The size given to aligned_alloc has to be a multiple of the alignment, so kVramSize must
    // stay a multiple of 64.
    vram = static_cast<std::uint8_t *>(std::aligned_alloc(64, kVramSize));
    std::memset(vram, 0, kVramSize);
}

Display::~Display() {
    video_memory::forget(vram, kVramSize);
    std::free(vram);
}

void Display::reset() {
    // No format has this value, so the next pictureGeneration reports a full change. The
    // generation itself is not reset, so a number handed out earlier is not reused.
    seenFormat_ = -1;
    shown = Buffer{};
    pending = Buffer{};
    hasPending = false;
    waiters.clear();
    vcount = 0;
}

bool Display::inVram(const void *p, std::size_t len) const {
    auto a = reinterpret_cast<std::uintptr_t>(p), base = reinterpret_cast<std::uintptr_t>(vram);
    // The last comparison refuses a length that wraps past the end of the address space. A range
    // ending exactly at the end of VRAM is accepted.
    return a >= base && a + len <= base + kVramSize && a + len >= a;
}

static std::uint32_t expand(std::uint32_t v, int bits) {
    // Repeats the top bits in the low ones so that full scale reaches 255: 31 in 5 bits gives 248
    // + 7, and 63 in 6 bits gives 252 + 3.
    return (v << (8 - bits)) | (v >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}

// A fill put off on the shown frame is done before it is looked at.
void Display::settleShown() const {
    video_memory::settle(shown.top, static_cast<std::size_t>(shown.width) * kHeight * shownBytesPerPixel());
}

bool Display::shownValid() const {
    const int bpp = shownBytesPerPixel();
    // The last row needs only its visible pixels, not a whole stride, so a frame may end right at
    // the end of VRAM.
    std::size_t need = static_cast<std::size_t>(shown.width) * (kHeight - 1) * bpp + kWidth * bpp;
    return shown.top && inVram(shown.top, need);
}

std::uint64_t Display::pictureGeneration() {
    if (!shownValid()) {
        // The value -2 marks the invalid frame as already reported, so it counts as one change
        // however often it is asked for.
        if (seenFormat_ != -2) seenFormat_ = -2, generation_++, changedFrom_ = 0, changedTo_ = kHeight;
        return generation_;
    }
    settleShown();
    const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * shownBytesPerPixel();
    const std::size_t stride = static_cast<std::size_t>(shown.width) * shownBytesPerPixel();
    const auto *base = static_cast<const std::uint8_t *>(shown.top);
    auto differs = [&](int y) {
        return std::memcmp(seenRows_.data() + y * rowBytes, base + y * stride, rowBytes) != 0;
    };
    // From the first row that differs to the last; all rows for another format.
    int from = 0, to = kHeight;
    // The saved rows can be compared only in the same format. If rows 10 and 20 differ, from
    // becomes 10 and to 21; the second loop stops because row 10 is known to differ.
    if (seenFormat_ == shown.format) {
        while (from < kHeight && !differs(from)) from++;
        if (from == kHeight) return generation_;
        while (!differs(to - 1)) to--;
    }
    seenRows_.resize(rowBytes * kHeight);
    for (int y = from; y < to; y++) std::memcpy(seenRows_.data() + y * rowBytes, base + y * stride, rowBytes);
    seenFormat_ = shown.format;
    changedFrom_ = from;
    changedTo_ = to;
    return ++generation_;
}

void Display::toPixels(std::uint32_t *out, int fromRow, int toRow) const {
    const int bpp = shownBytesPerPixel();
    if (!shownValid()) {
        for (int i = fromRow * kWidth; i < toRow * kWidth; i++) out[i] = 0xff000000u;
        return;
    }
    settleShown();
    const auto *base = static_cast<const std::uint8_t *>(shown.top);
    for (int y = fromRow; y < toRow; y++) {
        const std::uint8_t *row = base + static_cast<std::size_t>(y) * shown.width * bpp;
        // out is the start of the whole picture, even when only some rows are written.
        std::uint32_t *o = out + y * kWidth;
        if (bpp == 4) {
            std::memcpy(o, row, kWidth * 4);
            for (int x = 0; x < kWidth; x++) o[x] |= 0xff000000u; // the screen shows no alpha
            continue;
        }
        for (int x = 0; x < kWidth; x++) {
            // Pixels are 16 bits, low byte first, with red in the lowest bits. In format 0 the
            // value 0xF800 has only blue set and becomes 0xFFFF0000.
            std::uint32_t p = row[2 * x] | (row[2 * x + 1] << 8), r, g, b;
            if (shown.format == 0)
                r = expand(p & 31, 5), g = expand((p >> 5) & 63, 6), b = expand(p >> 11, 5);
            else if (shown.format == 1)
                r = expand(p & 31, 5), g = expand((p >> 5) & 31, 5), b = expand((p >> 10) & 31, 5);
            else
                r = (p & 15) * 17, g = ((p >> 4) & 15) * 17, b = ((p >> 8) & 15) * 17;
            o[x] = 0xff000000u | (b << 16) | (g << 8) | r;
        }
    }
}

} // namespace hh
