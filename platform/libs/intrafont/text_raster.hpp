// The text renderer's core: TrueType faces through FreeType, a glyph cache per
// face and size, and printing with colour, shadow and alignment into any
// 32-bit surface. Free of the handheld's calls, so that it can be tested alone.
#pragma once
#include "libs/common/paint.hpp"
#include "libs/common/surface.hpp"
#include "text_runs.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hh::text {

class Library; // a FreeType instance, shared by the faces opened with it

std::shared_ptr<Library> newLibrary(std::string &error);

constexpr unsigned kAlignLeft = 0x000;
constexpr unsigned kAlignCenter = 0x200;
constexpr unsigned kAlignRight = 0x400;
constexpr unsigned kAlignMask = 0x600;

struct Style {
    float size = 1.0f;                 // scale of the face's own em size
    std::uint32_t color = 0xFFFFFFFFu; // 0xAABBGGRR
    std::uint32_t shadow = 0;          // alpha 0: no shadow
    unsigned options = kAlignLeft;
};

class Face {
public:
    // Opens a font file held in memory; em is the pixel size at scale 1.0.
    // Null with a reason when the bytes are not a usable font.
    static std::unique_ptr<Face> open(std::shared_ptr<Library> library, std::vector<std::uint8_t> bytes, float emPixels,
                                      std::string &error);
    ~Face();
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;

    float emPixels() const { return em_; }

    // Width of the text in pixels at the given scale (the pen's advance).
    float measure(std::string_view text, float scale);

    // Renders the ASCII glyphs at the given scale into the cache.
    void cacheAscii(float scale);

    // Draws the text with its pen starting at x on baseline y, clipped to
    // the surface (which may be null: nothing drawn). Returns the width.
    float draw(const libs::Surface *surface, float x, float y, std::string_view text, float scale, std::uint32_t color);

    // Prints in the style: the shadow first, one pixel right and down, then
    // the text, placed by the alignment. Returns the x just past the text.
    // A print seen before onto the same pixels writes its kept result.
    float print(const libs::Surface *surface, const Style &style, float x, float y, std::string_view text);

    // The x just past the text that print returns, without drawing.
    float printEnd(const Style &style, float x, std::string_view text);

    // Whether prints are kept as pixels (they are unless switched off), and
    // how many wrote a kept result instead of drawing.
    void keepRuns(bool on) { keepRuns_ = on; }
    std::uint64_t replayedRuns() const { return runs_.replays(); }

private:
    // The inked part of one row of a glyph (its coverage bytes in pool_).
    struct Span {
        int row = 0, left = 0, length = 0;
    };
    struct Glyph {
        int left = 0, top = 0, width = 0, height = 0;
        long advance = 0;       // 26.6 pixels
        std::size_t offset = 0; // coverage bytes in pool_
        std::size_t firstSpan = 0, spanCount = 0;
    };
    // The ASCII glyphs of one size, found without a look-up in cache_.
    struct AsciiRow {
        long size26 = 0;
        std::array<const Glyph *, 0x80> glyph{};
    };
    struct Impl;

    Face(std::unique_ptr<Impl> impl, float em);
    const Glyph *glyph(char32_t code, long size26);
    // Calls inked(glyph, left, top) for each glyph with ink, the pen starting
    // at x on baseline y; returns the pen's advance (26.6 pixels).
    template <class Inked>
    long place(float x, float y, std::string_view text, long size26, Inked &&inked);
    // Grows box by what drawing the text can change, unclipped.
    void extend(Box &box, float x, float y, std::string_view text, long size26);
    const Glyph *render(char32_t code, long size26);
    long sizeFor(float scale) const;

    std::unique_ptr<Impl> impl_;
    float em_;
    std::unordered_map<std::uint64_t, Glyph> cache_;
    std::vector<std::uint8_t> pool_;
    std::vector<Span> spans_;
    std::vector<long> asciiSizes_; // sizes whose ASCII glyphs are all in the cache
    std::array<AsciiRow, 4> ascii_{};
    unsigned nextAscii_ = 0;
    libs::Paints paints_;
    TextRuns runs_;
    bool keepRuns_ = true;
};

// The em size of a system font file at size 1.0: 12 pixels for the small
// fonts ltn8 to ltn15, 18 for ltn0 to ltn7 and any other name.
float emPixelsForFontFile(std::string_view path);

// Next code point of UTF-8 text; a byte that starts no valid sequence stands
// for itself (Latin-1).
char32_t nextCodePoint(std::string_view text, std::size_t &pos);

} // namespace hh::text
