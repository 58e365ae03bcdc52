// Images of the graphics helper: PNG decoding from memory, and drawing into a
// 32-bit surface. Free of the handheld's calls, so that it can be tested alone.
#pragma once
#include <graphics.h>

#include "libs/common/surface.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace hh::graphics {

// The largest image side the handheld can hold as a texture.
constexpr int kMaxImageSide = 512;

// An image of w x h pixels in a power-of-two texture, all pixels 0; null when
// a side is not within 1..512.
Image *newImage(int width, int height);
void deleteImage(Image *image);

// Decodes a PNG of any colour type, bit depth and interlacing into a new
// image. Null with a reason in `error` for a bad, truncated or oversized file.
Image *decodePng(const std::uint8_t *data, std::size_t size, std::string &error);

// Fills the surface's visible area with a colour.
using libs::fill;

// True when every pixel of the image (not its texture's padding) is opaque:
// such an image draws as a plain copy of its rows. Decided once, at load.
bool allOpaque(const Image &image);

// True when the image drawn at (x, y) leaves no visible pixel of the surface
// out (positions rounded as blitImage rounds them).
bool coversSurface(const libs::Surface &surface, const Image &image, float x, float y);

// Draws the image with its top-left corner at (x, y), rounded to whole
// pixels, blending source over destination, clipped to the surface. With
// `opaque` (allOpaque said so) each row is copied whole.
void blitImage(const libs::Surface &surface, const Image &image, float x, float y, bool opaque = false);

} // namespace hh::graphics
