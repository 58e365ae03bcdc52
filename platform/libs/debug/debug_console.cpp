#include "debug_console.hpp"

#include "debug_font.hpp"

#include <algorithm>

namespace hh::debugscreen {
namespace {

void fillRow(const Console &console, Target target, int row) {
    if (!target.pixels)
        return;
    for (int py = 0; py < kCellHeight; ++py) {
        std::uint32_t *line = target.pixels + static_cast<std::ptrdiff_t>(row * kCellHeight + py) * target.stride;
        std::fill(line, line + kScreenWidth, console.backColor);
    }
}

void drawGlyph(const Console &console, Target target, unsigned char c) {
    if (!target.pixels)
        return;
    const unsigned char *glyph = kFont8x8[c];
    const int left = console.x * kCellWidth;
    for (int py = 0; py < kCellHeight; ++py) {
        std::uint32_t *line = target.pixels + static_cast<std::ptrdiff_t>(console.y * kCellHeight + py) * target.stride + left;
        for (int px = 0; px < kCellWidth; ++px)
            line[px] = (glyph[py] & (0x80u >> px)) ? console.textColor : console.backColor;
    }
}

void nextRow(Console &console) {
    console.x = 0;
    console.y = console.y + 1 >= kRows ? 0 : console.y + 1;
}

} // namespace

void clear(Console &console, Target target) {
    for (int row = 0; row < kRows; ++row)
        fillRow(console, target, row);
    console.x = 0;
    console.y = 0;
}

void setXY(Console &console, int x, int y) {
    console.x = std::clamp(x, 0, kColumns - 1);
    console.y = std::clamp(y, 0, kRows - 1);
}

void write(Console &console, Target target, const char *text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n':
            nextRow(console);
            fillRow(console, target, console.y);
            break;
        case '\r':
            console.x = 0;
            break;
        case '\t': {
            const int next = (console.x / 8 + 1) * 8;
            while (console.x < next && console.x < kColumns) {
                drawGlyph(console, target, ' ');
                ++console.x;
            }
            if (console.x >= kColumns)
                nextRow(console);
            break;
        }
        default:
            drawGlyph(console, target, c);
            if (++console.x >= kColumns)
                nextRow(console);
            break;
        }
    }
}

} // namespace hh::debugscreen
