// The debug text screen's console logic, on any 32-bit frame buffer: a 68 x 34
// grid of cells 7 pixels wide and 8 high. Each glyph is drawn 8 pixels wide,
// so its eighth column (text or background colour) overlaps the next cell.
#pragma once
#include "../../host/debug_text.hpp"

#include <cstddef>
#include <cstdint>

namespace hh::debugscreen {

constexpr int kColumns = 68;
constexpr int kRows = 34;
constexpr int kCellWidth = kDebugCellWidth;
constexpr int kGlyphWidth = 8;
constexpr int kCellHeight = kDebugCellHeight;
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;

struct Console {
    int x = 0;                             // cursor column, 0..67
    int y = 0;                             // cursor row, 0..33
    std::uint32_t textColor = 0xFFFFFFFFu; // 0xAABBGGRR
    std::uint32_t backColor = 0x00000000u;
};

// A frame buffer of 272 rows of `stride` words (at least 484); pixels may be
// null, in which case only the cursor moves.
struct Target {
    std::uint32_t *pixels = nullptr;
    int stride = 512;
};

// Fills the whole frame buffer (every word of its 272 rows) with the
// background colour; the cursor goes home.
void clear(Console &console, Target target);

// Moves the cursor; a coordinate outside the grid leaves that coordinate as it was.
void setXY(Console &console, int x, int y);

// Writes bytes at the cursor. "\n" goes to the start of the next row and
// clears that row; "\r" goes to the start of the row; a tab writes five
// spaces. A row that runs past column 67 continues on the next row, which is
// cleared first; past row 33 the cursor wraps to row 0.
void write(Console &console, Target target, const char *text, std::size_t size);

} // namespace hh::debugscreen
