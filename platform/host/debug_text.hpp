// The debug screen's font for host programs: text drawn as the debug screen
// draws it, into any 32-bit frame (a front end's own pictures).
#pragma once
#include <cstddef>
#include <cstdint>

namespace hh {

// A text cell, in pixels: glyphs on a 7-pixel pitch, 8 high.
constexpr int kDebugCellWidth = 7;
constexpr int kDebugCellHeight = 8;

// Writes size bytes of text from cell (column, row) on, in textColor on
// backColor (0xAABBGGRR), into a frame of 272 rows of stride words (at least
// 484). A row that runs past the debug screen's 68 columns continues on the next.
void writeDebugText(std::uint32_t *pixels, int stride, int column, int row, const char *text, std::size_t size,
                    std::uint32_t textColor, std::uint32_t backColor);

} // namespace hh
