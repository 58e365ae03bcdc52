/*
 * Turns PNG bytes into an Image and draws Images into a 32-bit surface. decodePng has libpng judge
 * the header first, then takes memory from newImage and lets libpng write RGBA straight into it. A
 * caller can hand allOpaque's answer to blitImage, which then copies rows instead of testing
 * alpha. coversSurface and blitImage both place the image through placeAt, so they agree on the
 * pixel a position rounds to.
 */
#include "image.hpp"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "RGBA bytes are read as 0xAABBGGRR words on a little-endian host");

namespace hh::graphics {

Image *decodePng(const std::uint8_t *data, std::size_t size, std::string &error) {
    if (!data || size == 0) {
        error = "the file is empty";
        return nullptr;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        error = std::string("not a readable PNG (") + png.message + ")";
        png_image_free(&png);
        return nullptr;
    }
    // The header alone decides the size: nothing is allocated for an image
    // the handheld could not hold.
    if (png.width < 1 || png.height < 1 || png.width > kMaxImageSide || png.height > kMaxImageSide) {
        error = "the image is " + std::to_string(png.width) + "x" + std::to_string(png.height) + " pixels; at most " +
                std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide) + " is allowed";
        png_image_free(&png);
        return nullptr;
    }
    Image *image = newImage(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!image) {
        error = "out of memory for the image";
        png_image_free(&png);
        return nullptr;
    }
    png.format = PNG_FORMAT_RGBA;
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB; // 16-bit samples are sRGB like 8-bit ones, not linear
    // The step between rows is the texture's, not the image's: a 300-pixel-wide image has a
    // 512-pixel texture, so 2048. The padding is skipped and stays 0.
    const auto rowStride = static_cast<png_int_32>(image->textureWidth * 4);
    // A failure can come after some rows are written, so the half-filled image is deleted and not
    // returned.
    if (!png_image_finish_read(&png, nullptr, pixelsToFill(image), rowStride, nullptr)) {
        error = std::string("the PNG data is damaged or cut short (") + png.message + ")";
        png_image_free(&png);
        deleteImage(image);
        return nullptr;
    }
    png_image_free(&png);
    return image;
}

namespace {

bool opaque(Color c) { return (c >> 24) == 0xFFu; }

// Pixels checked together: a block that is opaque throughout is copied.
constexpr int kBlock = 16;

} // namespace

bool allOpaque(const Image &image) {
    if (!image.data) return false;
    for (int y = 0; y < image.imageHeight; ++y) {
        const Color *row = image.data + static_cast<std::ptrdiff_t>(y) * image.textureWidth;
        // ANDing a row keeps 0xFF in the top byte only if each pixel has it there: one alpha of
        // 0xFE makes the result 0xFE.
        Color all = 0xFFFFFFFFu;
        for (int x = 0; x < image.imageWidth; ++x) all &= row[x];
        if (!opaque(all)) return false;
    }
    return true;
}

namespace {

// Where the image's top-left pixel lands; false for far-off or undefined
// positions, which draw nothing (and keep the casts defined).
bool placeAt(float x, float y, int &left, int &top) {
    // The comparisons are negated so that NaN, which compares false with anything, is refused too.
    if (!(std::fabs(x) < 1e6f) || !(std::fabs(y) < 1e6f)) return false;
    // floor, not a bare cast, which rounds towards zero: -2.6 + 0.5 = -2.1 must become -3, not -2.
    left = static_cast<int>(std::floor(x + 0.5f));
    top = static_cast<int>(std::floor(y + 0.5f));
    return true;
}

} // namespace

bool coversSurface(const libs::Surface &surface, const Image &image, float x, float y) {
    int left = 0, top = 0;
    if (!surface.pixels || !image.data || !placeAt(x, y, left, top)) return false;
    // A 480-wide image at left = -1 ends at 479 and so does not cover a 480-wide surface.
    return left <= 0 && top <= 0 && left + image.imageWidth >= surface.width &&
           top + image.imageHeight >= surface.height;
}

void blitImage(const libs::Surface &surface, const Image &image, float x, float y, bool opaqueImage) {
    int left = 0, top = 0;
    if (!surface.pixels || !image.data || !placeAt(x, y, left, top)) return;
    const int x0 = std::max(left, 0), x1 = std::min(left + image.imageWidth, surface.width);
    const int y0 = std::max(top, 0), y1 = std::min(top + image.imageHeight, surface.height);
    const int n = x1 - x0;
    // A negative n would become a huge size in memcpy. An empty range of rows needs no such check,
    // as the loops then do not run.
    if (n <= 0) return;
    if (opaqueImage) {
        for (int dy = y0; dy < y1; ++dy)
            std::memcpy(surface.pixels + static_cast<std::ptrdiff_t>(dy) * surface.stride + x0,
                        image.data + static_cast<std::ptrdiff_t>(dy - top) * image.textureWidth + (x0 - left),
                        static_cast<std::size_t>(n) * sizeof(Color));
        return;
    }
    for (int dy = y0; dy < y1; ++dy) {
        const Color *src = image.data + static_cast<std::ptrdiff_t>(dy - top) * image.textureWidth + (x0 - left);
        Color *dst = surface.pixels + static_cast<std::ptrdiff_t>(dy) * surface.stride + x0;
        int i = 0;
        // With n = 30, one block of 16 is tested as a whole and the loop below blends the other 14
        // pixels singly.
        for (; i + kBlock <= n; i += kBlock) {
            Color all = 0xFFFFFFFFu;
            for (int k = 0; k < kBlock; ++k) all &= src[i + k];
            if (opaque(all))
                std::memcpy(dst + i, src + i, kBlock * sizeof(Color));
            else
                for (int k = 0; k < kBlock; ++k) dst[i + k] = libs::blendOver(dst[i + k], src[i + k]);
        }
        for (; i < n; ++i) dst[i] = libs::blendOver(dst[i], src[i]);
    }
}

} // namespace hh::graphics
