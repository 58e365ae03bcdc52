/*
 * Turns bytes into glyphs in a frame buffer, with the Console as the only state kept between
 * calls. write() handles control bytes and sends the rest through put(), which draws at the cursor
 * and moves on; nextRow() wraps and clears. Without pixels the drawing steps return early, yet the
 * cursor moves just the same.
 */
#include "debug_console.hpp"

#include "debug_font.hpp"

#include <algorithm>

namespace hh::debugscreen {
namespace {

// Clearing a row paints every cell's glyph area: 67 cells at a 7-pixel pitch
// and the last glyph's 8 columns.
constexpr int kRowWidth = (kColumns - 1) * kCellWidth + kGlyphWidth;

void fillRow(const Console &console, Target target, int row) {
    if (!target.pixels) return;
    for (int py = 0; py < kCellHeight; ++py) {
        std::uint32_t *line = target.pixels + static_cast<std::ptrdiff_t>(row * kCellHeight + py) * target.stride;
        std::fill(line, line + kRowWidth, console.backColor);
    }
}

void drawGlyph(const Console &console, Target target, unsigned char c) {
    if (!target.pixels) return;
    const unsigned char *glyph = kFont8x8[c];
    const int left = console.x * kCellWidth;
    for (int py = 0; py < kCellHeight; ++py) {
        std::uint32_t *line =
            target.pixels + static_cast<std::ptrdiff_t>(console.y * kCellHeight + py) * target.stride + left;
        for (int px = 0; px < kGlyphWidth; ++px)
            line[px] = (glyph[py] & (0x80u >> px)) ? console.textColor : console.backColor;
    }
}

// From row 33 the next is 0: the text starts over at the top instead of scrolling, erasing one old
// row at a time.
void nextRow(Console &console, Target target) {
    console.x = 0;
    console.y = console.y + 1 >= kRows ? 0 : console.y + 1;
    fillRow(console, target, console.y);
}

// Draws c at the cursor and advances it, continuing on a cleared next row at the end of a row.
void put(Console &console, Target target, unsigned char c) {
    drawGlyph(console, target, c);
    // The wrap comes with the glyph in column 67, not with the one after it: 68 characters and
    // then "\n" from row 0 end on row 2, with row 1 blank.
    if (++console.x >= kColumns) nextRow(console, target);
}

} // namespace

void clear(Console &console, Target target) {
    if (target.pixels)
        std::fill(target.pixels, target.pixels + static_cast<std::ptrdiff_t>(kScreenHeight) * target.stride,
                  console.backColor);
    console.x = 0;
    console.y = 0;
}

void setXY(Console &console, int x, int y) {
    if (x >= 0 && x < kColumns) console.x = x;
    if (y >= 0 && y < kRows) console.y = y;
}

void write(Console &console, Target target, const char *text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned, so that bytes from 0x80 up index the font's upper half and not memory before
        // it.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n': nextRow(console, target); break;
        case '\r': console.x = 0; break;
        case '\t':
            for (int k = 0; k < 5; ++k) put(console, target, ' ');
            break;
        default: put(console, target, c); break;
        }
    }
}

} // namespace hh::debugscreen

namespace hh {

// The console is fresh on each call, so a column or row outside the grid becomes 0, and text after
// a "\n" starts at column 0, not at `column`.
void writeDebugText(std::uint32_t *pixels, int stride, int column, int row, const char *text, std::size_t size,
                    std::uint32_t textColor, std::uint32_t backColor) {
    debugscreen::Console console;
    console.textColor = textColor;
    console.backColor = backColor;
    debugscreen::setXY(console, column, row);
    debugscreen::write(console, {pixels, stride}, text, size);
}

} // namespace hh
