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
// a side is not within 1..512. Its pixels are a private copy-on-write view of
// a memory file that holds them as made (decoded), so the host's page tables
// tell whether the program has written any of them since (pixelsAsMade).
Image *newImage(int width, int height);
// Frees what newImage made, whatever the program did to the Image's fields.
void deleteImage(Image *image);

// The image's pixels as made, which no program can write: while the program
// has written none of the pixels the image shows (nor changed its data
// pointer), they equal image.data's, and a drawing put off may read them
// later for what the program's pixels were now. Null once it has written any,
// and where the host cannot tell (no memory files, no page map).
const Color *pixelsAsMade(const Image &image);
// The pixels a maker fills (the decoder): the ones as made, so that the
// program's stay unwritten. Only for an image from newImage.
Color *pixelsToFill(Image *image);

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
