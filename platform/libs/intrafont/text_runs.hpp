// Printed text kept as pixels: a print's box on the surface before and after
// it was drawn. A print that comes again with the same text, style, place and
// surface shape onto the same pixels writes the kept result instead of
// blending every glyph again; what it writes is what the drawing gives, as the
// drawing of a box depends on nothing but the box's pixels and the print. The
// screens print the same rows over the same background frame after frame.
//
// Bounded: a few dozen prints, least recently used first out, and a fixed
// pool of pixels reserved once (pages are touched only as runs are kept). A
// print is kept only on its second sighting, so a text that changes every
// frame (a clock's hundredths) costs a look-up and no copies.
#pragma once
#include "libs/common/surface.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace hh::text {

// A rectangle of pixels, right and bottom exclusive.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    int area() const { return empty() ? 0 : (right - left) * (bottom - top); }
};

// What makes two prints draw the same pixels over the same pixels.
struct RunKey {
    float size = 0, x = 0, y = 0;
    std::uint32_t color = 0, shadow = 0;
    unsigned options = 0;
    int width = 0, height = 0, stride = 0; // the surface's shape
    std::string_view text;
};

class TextRuns {
public:
    static constexpr int kRuns = 32;
    static constexpr std::size_t kTextBytes = 64;    // longer texts are not kept
    static constexpr std::size_t kPixels = 1u << 16; // before and after, each

    enum class State { Unused, Seen, Kept };
    struct Run {
        State state = State::Unused;
        float end = 0;                     // what the print returned
        Box box;                           // the kept pixels, on the surface
        std::size_t offset = 0, words = 0; // its place in the pool: before, then after
        std::uint64_t hash = 0, lastUse = 0;
        RunKey key; // without its text, which is kept here:
        std::size_t length = 0;
        std::array<char, kTextBytes> text{};
    };

    TextRuns();

    // The run of this print, Unused when it is new (the least recently used
    // run makes way for it); null when it cannot be kept.
    Run *find(const RunKey &key);

    // Writes the kept result if the box holds what it held before the print;
    // false (and the surface as it was) when it does not.
    bool replay(const Run &run, const libs::Surface &surface);

    // Keeps the box's pixels before the print; false when the box does not fit
    // the pool (the run is then not kept).
    bool keepBefore(Run &run, const libs::Surface &surface, const Box &box);
    // Keeps them after the print: the run is Kept.
    void keepAfter(Run &run, const libs::Surface &surface);

    std::uint64_t replays() const { return replays_; }

private:
    void forget(Run &run);
    bool reserve(Run &run, std::size_t words);

    std::array<Run, kRuns> runs_{};
    std::unique_ptr<std::uint32_t[]> pool_; // 2 * kPixels words
    std::size_t top_ = 0, used_ = 0;        // words
    std::uint64_t clock_ = 0, replays_ = 0;
};

} // namespace hh::text
