// The debug screen's 8x8 glyph table (see debug_font.cpp for its origin).
#pragma once

namespace hh::debugscreen {

// 256 glyphs indexed by Latin-1 byte; 8 rows each, bit 7 is the leftmost pixel.
extern const unsigned char kFont8x8[256][8];

} // namespace hh::debugscreen
