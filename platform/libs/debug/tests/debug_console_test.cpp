#include "debug_console.hpp"
#include "debug_font.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hh::debugscreen;

namespace {

constexpr std::uint32_t kUntouched = 0x12345678u;

struct Screen {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(512 * 272, kUntouched);
    Target target() { return Target{pixels.data(), 512}; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * 512 + x]; }
};

void print(Console &c, Screen &s, const std::string &text) { write(c, s.target(), text.data(), text.size()); }

// Checks that the cell (col, row) shows glyph `ch` in the given colours: all
// 8 of its columns, or the first 7 when the next cell was drawn over the 8th.
void expectCell(const Screen &s, int col, int row, unsigned char ch, std::uint32_t fg, std::uint32_t bg,
                int columns = 8) {
    for (int py = 0; py < 8; ++py)
        for (int px = 0; px < columns; ++px) {
            const bool on = kFont8x8[ch][py] & (0x80 >> px);
            ASSERT_EQ(s.at(col * 7 + px, row * 8 + py), on ? fg : bg)
                << "glyph '" << ch << "' at cell " << col << "," << row << " pixel " << px << "," << py;
        }
}

} // namespace

TEST(DebugConsole, GlyphIsEightColumnsAtASevenPixelPitchWhiteOnZero) {
    Console c;
    Screen s;
    print(c, s, "M");
    expectCell(s, 0, 0, 'M', 0xFFFFFFFFu, 0x00000000u);
    for (int py = 0; py < 8; ++py) EXPECT_EQ(s.at(8, py), kUntouched) << "a glyph is 8 columns wide";
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 0);
    print(c, s, "W"); // its first column covers M's eighth
    expectCell(s, 0, 0, 'M', 0xFFFFFFFFu, 0x00000000u, 7);
    expectCell(s, 1, 0, 'W', 0xFFFFFFFFu, 0x00000000u);
}

TEST(DebugConsole, TextAndBackColoursApplyToLaterText) {
    Console c;
    Screen s;
    print(c, s, "a");
    c.textColor = 0xFF00FF00u;
    c.backColor = 0x80FF0000u;
    print(c, s, "g");
    expectCell(s, 0, 0, 'a', 0xFFFFFFFFu, 0x00000000u, 7);
    expectCell(s, 1, 0, 'g', 0xFF00FF00u, 0x80FF0000u);
}

TEST(DebugConsole, CursorMovesAsTextIsWritten) {
    struct Case {
        int startX, startY;
        std::string text;
        int endX, endY;
    } cases[] = {
        {0, 0, "hello", 5, 0},
        {0, 0, std::string(68, 'x'), 0, 1},  // a full row continues on the next
        {60, 2, std::string(10, 'x'), 2, 3}, // a long line wraps
        {5, 4, "ab\ncd", 2, 5},              // newline: start of the next row
        {5, 33, "\n", 0, 0},                 // past the last row: back to row 0
        {67, 33, "z", 0, 0},                 // wrapping off the last cell
        {9, 7, "abc\rX", 1, 7},              // carriage return: start of the row
        {3, 1, "\t", 8, 1},                  // tab: five spaces
        {10, 1, "\t", 15, 1},
        {65, 1, "\t", 2, 2}, // a tab wraps like the spaces it writes
    };
    for (const auto &k : cases) {
        Console c;
        Screen s;
        setXY(c, k.startX, k.startY);
        print(c, s, k.text);
        EXPECT_EQ(c.x, k.endX) << k.text.size() << " chars from " << k.startX << "," << k.startY;
        EXPECT_EQ(c.y, k.endY) << k.text.size() << " chars from " << k.startX << "," << k.startY;
    }
}

TEST(DebugConsole, WrappedTextLandsOnTheNextRow) {
    Console c;
    Screen s;
    print(c, s, std::string(68, '.') + "Q");
    expectCell(s, 67, 0, '.', 0xFFFFFFFFu, 0x00000000u);
    expectCell(s, 0, 1, 'Q', 0xFFFFFFFFu, 0x00000000u);
}

TEST(DebugConsole, NewlineAndWrapClearTheRowTheyEnter) {
    struct Case {
        int x, y;         // where the cursor starts
        const char *text; // what moves it to the start of `row`
        int row;
    } cases[] = {
        {0, 33, "\n", 0}, // a newline past the last row wraps to row 0
        {67, 4, "y", 5},  // a line that runs past the last column
    };
    for (const Case &k : cases) {
        Console c;
        Screen s;
        setXY(c, 0, k.row);
        print(c, s, "old");
        setXY(c, 0, k.y);
        print(c, s, "last");
        c.backColor = 0xFF332211u;
        setXY(c, k.x, k.y);
        print(c, s, k.text);
        EXPECT_EQ(c.x, 0) << k.text;
        EXPECT_EQ(c.y, k.row) << k.text;
        for (int py = k.row * 8; py < k.row * 8 + 8; ++py)
            for (int px = 0; px < 477; ++px) ASSERT_EQ(s.at(px, py), 0xFF332211u) << k.text << ": " << px << "," << py;
        EXPECT_EQ(s.at(477, k.row * 8), kUntouched) << "nothing beyond the last cell's glyph";
        EXPECT_EQ(s.at(0, k.row * 8 + 8), kUntouched) << "rows below the new one stay";
        expectCell(s, 0, k.y, 'l', 0xFFFFFFFFu, 0x00000000u, 7);
    }
}

TEST(DebugConsole, ClearFillsTheWholeFrameBufferAndHomesTheCursor) {
    Console c;
    Screen s;
    setXY(c, 30, 20);
    c.backColor = 0xFF0000FFu;
    clear(c, s.target());
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 512; ++x) ASSERT_EQ(s.at(x, y), 0xFF0000FFu) << x << "," << y;
}

TEST(DebugConsole, SetXYIgnoresACoordinateOutsideTheGrid) {
    Console c;
    setXY(c, 5, 6);
    setXY(c, -3, 50);
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.y, 6);
    setXY(c, 68, 33);
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.y, 33);
    setXY(c, 67, 34);
    EXPECT_EQ(c.x, 67);
    EXPECT_EQ(c.y, 33);
}

TEST(DebugConsole, WithoutAFrameBufferOnlyTheCursorMoves) {
    Console c;
    write(c, Target{nullptr, 512}, "ab\nc", 4);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 1);
}

TEST(DebugFont, AsciiGlyphsAreDrawnAndControlCodesBlank) {
    for (int ch = 0x21; ch < 0x7F; ++ch) {
        int bits = 0;
        for (int row = 0; row < 8; ++row) bits += kFont8x8[ch][row] != 0;
        EXPECT_GT(bits, 0) << "glyph " << ch << " is blank";
    }
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(kFont8x8[' '][row], 0);
        EXPECT_EQ(kFont8x8['\n'][row], 0);
    }
}
