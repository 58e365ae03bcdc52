#include "text_raster.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>

using namespace hh::text;

// Counts allocations, to show that warm printing allocates nothing.
static std::atomic<long> gAllocations{0};
// Counting replacements of the global allocation functions; GCC cannot see
// that these malloc/free pairs match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    ++gAllocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::vector<std::uint8_t> readFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<Face> openFace(const char *path, float em) {
    std::string error;
    auto library = newLibrary(error);
    auto face = Face::open(library, readFile(path), em, error);
    EXPECT_TRUE(face) << path << ": " << error;
    return face;
}

constexpr std::uint32_t kMargin = 0xA5A5A5A5u;

// The 480 x 272 screen inside a larger buffer whose margins must stay as set.
struct Screen {
    static constexpr int kPad = 40, kStride = 480 + 2 * kPad, kRows = 272 + 2 * kPad;
    std::vector<std::uint32_t> buffer = std::vector<std::uint32_t>(kStride * kRows, kMargin);
    Screen(std::uint32_t background = 0) {
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x) at(x, y) = background;
    }
    hh::libs::Surface surface() { return {&buffer[kPad * kStride + kPad], 480, 272, kStride}; }
    std::uint32_t &at(int x, int y) { return buffer[static_cast<std::size_t>(y + kPad) * kStride + x + kPad]; }
    bool marginsUntouched() const {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kStride; ++x) {
                const bool inside = x >= kPad && x < kPad + 480 && y >= kPad && y < kPad + 272;
                if (!inside && buffer[static_cast<std::size_t>(y) * kStride + x] != kMargin) return false;
            }
        return true;
    }
    struct Box {
        int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1; // inclusive
        bool empty() const { return right < 0; }
    };
    // The pixels that differ from the background.
    Box ink(std::uint32_t background = 0) {
        Box box;
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x)
                if (at(x, y) != background) {
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                }
        return box;
    }
};

} // namespace

TEST(TextRaster, CapitalsSitOnTheBaselineAtTheEmSize) {
    const struct {
        float em, size;
        int minHeight, maxHeight;
    } cases[] = {{18, 1.0f, 12, 14}, {18, 1.8f, 22, 25}, {12, 1.0f, 8, 10}, {12, 0.6f, 4, 7}};
    for (const auto &c : cases) {
        auto face = openFace(DEJAVU_SANS, c.em);
        Screen s;
        const auto surface = s.surface();
        face->print(&surface, Style{c.size, 0xFFFFFFFFu, 0, kAlignLeft}, 50.0f, 100.0f, "HE");
        const auto box = s.ink();
        SCOPED_TRACE(testing::Message() << "em " << c.em << " size " << c.size);
        EXPECT_EQ(box.bottom, 99) << "the ink ends on the row above the baseline";
        EXPECT_GE(box.bottom - box.top + 1, c.minHeight);
        EXPECT_LE(box.bottom - box.top + 1, c.maxHeight);
        EXPECT_GE(box.left, 50);
        EXPECT_LE(box.left, 53);
    }
}

TEST(TextRaster, DescendersGoBelowTheBaseline) {
    auto face = openFace(DEJAVU_SANS, 18);
    Screen s;
    const auto surface = s.surface();
    face->print(&surface, Style{}, 20, 60, "gp");
    EXPECT_GE(s.ink().bottom, 62);
}

TEST(TextRaster, WidthGrowsWithSizeAndText) {
    auto face = openFace(DEJAVU_SANS_BOLD, 18);
    const float one = face->measure("Vigilo", 1.0f);
    EXPECT_GT(one, 45.0f);
    EXPECT_LT(one, 75.0f);
    EXPECT_NEAR(face->measure("Vigilo", 2.0f), 2 * one, 4.0f);
    EXPECT_NEAR(face->measure("Vigilo", 0.5f), one / 2, 4.0f);
    EXPECT_LT(face->measure("iiii", 1.0f), face->measure("MMMM", 1.0f));
    EXPECT_FLOAT_EQ(face->measure("", 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(face->measure("12 : 34", 1.0f), face->measure("12 : ", 1.0f) + face->measure("34", 1.0f));
}

TEST(TextRaster, AlignmentPlacesTheTextAndGivesTheEndX) {
    auto face = openFace(DEJAVU_SANS, 18);
    const float width = face->measure("12 : 34", 1.8f);
    const struct {
        unsigned align;
        float x;
        float end;     // the returned x
        float inkLeft; // where the drawn text starts
    } cases[] = {
        {kAlignLeft, 100.0f, 100.0f + width, 100.0f},
        {kAlignCenter, 220.0f, 220.0f + width / 2, 220.0f - width / 2},
        {kAlignRight, 400.0f, 400.0f, 400.0f - width},
    };
    // The ink sits at the same place relative to where the text starts,
    // whatever the alignment (to a pixel, for the rounding of the start).
    float leftBearing = 0, rightEdge = 0;
    for (const auto &c : cases) {
        Screen s;
        const auto surface = s.surface();
        const float end = face->print(&surface, Style{1.8f, 0xFF00FF00u, 0, c.align}, c.x, 140.0f, "12 : 34");
        EXPECT_FLOAT_EQ(end, c.end) << "align 0x" << std::hex << c.align;
        const auto box = s.ink();
        if (c.align == kAlignLeft) {
            leftBearing = static_cast<float>(box.left) - c.inkLeft;
            rightEdge = static_cast<float>(box.right + 1) - (c.inkLeft + width);
            EXPECT_GE(leftBearing, 0.0f);
            EXPECT_LE(leftBearing, 5.0f);
            EXPECT_LE(std::abs(rightEdge), 5.0f);
        }
        EXPECT_NEAR(static_cast<float>(box.left) - c.inkLeft, leftBearing, 1.0f) << "align 0x" << std::hex << c.align;
        EXPECT_NEAR(static_cast<float>(box.right + 1) - (c.inkLeft + width), rightEdge, 1.0f)
            << "align 0x" << std::hex << c.align;
        EXPECT_EQ(box.bottom, 139);
    }
    // Printing without a surface measures only.
    EXPECT_FLOAT_EQ(face->print(nullptr, Style{1.8f, 0xFF00FF00u, 0, kAlignCenter}, 220, 140, "12 : 34"),
                    220 + width / 2);
}

TEST(TextRaster, ColourCoversFullyCoveredPixelsAndBlendsByAlpha) {
    auto face = openFace(DEJAVU_SANS, 18);
    for (std::uint32_t color : {0xFF0CFC3Du, 0x800000FFu}) {
        Screen s(0xFF000000u);
        const auto surface = s.surface();
        face->print(&surface, Style{3.0f, color, 0, kAlignLeft}, 10, 100, "l");
        std::uint32_t brightest = 0;
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x) brightest = std::max(brightest, s.at(x, y) & 0xFFFFFF);
        if (color >> 24 == 0xFF) {
            EXPECT_EQ(brightest, color & 0xFFFFFF);
        } else {
            EXPECT_EQ(brightest, 0x000080u) << std::hex << brightest; // half red over black
        }
    }
}

// The glyphs and colours a face keeps ready are only a cache: after many
// colours and sizes (more than it keeps), clipped or not, it draws what a
// fresh face draws.
TEST(TextRaster, CachedGlyphsAndColoursDrawWhatAFreshFaceDraws) {
    auto used = openFace(DEJAVU_SANS, 18);
    Screen scratch;
    const auto scratchSurface = scratch.surface();
    for (int i = 0; i < 40; ++i)
        used->print(&scratchSurface,
                    Style{0.5f + 0.25f * (i % 7), 0x10203040u * i + 0x05u, 0x80000000u + i, kAlignLeft}, 5, 50,
                    "Wg 09:59 ok");
    const struct {
        float size, x, y;
        std::uint32_t color, shadow;
    } cases[] = {
        {1.8f, 220, 140, 0xFF0CFC3Du, 0x64000000u}, {0.6f, 10, 10, 0xAF9C9C9Cu, 0x28000000u},
        {1.0f, -7, 8, 0xC80000FFu, 0x46000000u},    {1.2f, 470, 275, 0xFF16D1FCu, 0x28FFFFFFu},
        {0.7f, 240, 230, 0xFF000000u, 0x32FFFFFFu}, {1.8f, 220, 140, 0x800000FFu, 0},
    };
    for (const auto &c : cases) {
        auto fresh = openFace(DEJAVU_SANS, 18);
        Screen a(0xFF336699u), b(0xFF336699u);
        const auto sa = a.surface(), sb = b.surface();
        const Style style{c.size, c.color, c.shadow, kAlignCenter};
        used->print(&sa, style, c.x, c.y, "07 : 30 AMg\xC3\xA9");
        fresh->print(&sb, style, c.x, c.y, "07 : 30 AMg\xC3\xA9");
        ASSERT_EQ(a.buffer, b.buffer) << "size " << c.size << " colour " << std::hex << c.color;
    }
}

TEST(TextRaster, ShadowIsTheTextOnePixelRightAndDown) {
    auto face = openFace(DEJAVU_SANS, 12);
    Screen text, shadow, both, clear;
    auto a = text.surface(), b = shadow.surface(), c = both.surface(), d = clear.surface();
    face->print(&a, Style{1.4f, 0xFF0000FFu, 0, kAlignLeft}, 30, 50, "AM");
    face->print(&b, Style{1.4f, 0x000000FFu, 0xFF0000FFu, kAlignLeft}, 30, 50, "AM"); // text itself invisible
    face->print(&c, Style{1.4f, 0xFFFF0000u, 0x64000000u, kAlignLeft}, 30, 50, "AM");
    face->print(&d, Style{1.4f, 0xFFFF0000u, 0x00FFFFFFu, kAlignLeft}, 30, 50, "AM");
    int inked = 0;
    for (int y = 1; y < 272; ++y)
        for (int x = 1; x < 480; ++x) {
            ASSERT_EQ(shadow.at(x, y), text.at(x - 1, y - 1)) << x << "," << y;
            inked += text.at(x, y) != 0;
        }
    EXPECT_GT(inked, 20);
    // A shadow with alpha 0 draws nothing: only the text's own colour shows.
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x) ASSERT_EQ(clear.at(x, y) & 0x0000FFFFu, 0u) << x << "," << y;
    // With a visible shadow, some pixels are shadow only: dark and translucent.
    EXPECT_NE(both.ink().bottom, clear.ink().bottom);
}

TEST(TextRaster, ClipsToTheSurface) {
    auto face = openFace(DEJAVU_SANS_BOLD, 18);
    Screen s;
    const auto surface = s.surface();
    for (auto [x, y] : {std::pair{-20.0f, 10.0f}, {460.0f, 280.0f}, {470.0f, 60.0f}, {100.0f, 5.0f}, {-1e9f, 5.0f}})
        face->print(&surface, Style{3.0f, 0xFFFFFFFFu, 0xFF000080u, kAlignLeft}, x, y, "Wg");
    EXPECT_FALSE(s.ink().empty());
    EXPECT_TRUE(s.marginsUntouched());
}

// Text cut by the left edge is the same text drawn further right, moved left:
// each kept pixel has the coverage it has unclipped.
TEST(TextRaster, ClippedTextIsTheWholeTextShifted) {
    auto face = openFace(DEJAVU_SANS_BOLD, 18);
    Screen clipped, whole;
    const auto a = clipped.surface(), b = whole.surface();
    const Style style{3.0f, 0xFFFFFFFFu, 0, kAlignLeft};
    face->print(&a, style, -20.0f, 100.0f, "Wg");
    face->print(&b, style, 20.0f, 100.0f, "Wg");
    ASSERT_LT(whole.ink().left, 40) << "the text must reach into the clipped part";
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x + 40 < 480; ++x) ASSERT_EQ(clipped.at(x, y), whole.at(x + 40, y)) << x << "," << y;
}

TEST(TextRaster, WarmPrintingAllocatesNothing) {
    auto face = openFace(DEJAVU_SANS, 18);
    face->cacheAscii(1.8f);
    face->cacheAscii(0.7f);
    Screen s;
    const auto surface = s.surface();
    const long before = gAllocations.load();
    for (int frame = 0; frame < 3; ++frame) {
        face->print(&surface, Style{1.8f, 0xFF0CFC3Du, 0x64000000u, kAlignCenter}, 220, 140, "10 : 42");
        face->print(&surface, Style{0.7f, 0xFF000000u, 0x32FFFFFFu, kAlignCenter}, 240, 230, "Time View");
    }
    EXPECT_EQ(gAllocations.load(), before);
    // A glyph outside the cache is rendered once, then it is warm too.
    face->print(&surface, Style{}, 10, 30, "\xC3\xA9"); // é
    const long afterMiss = gAllocations.load();
    face->print(&surface, Style{}, 10, 30, "\xC3\xA9");
    EXPECT_EQ(gAllocations.load(), afterMiss);
}

namespace {

// One print: its text, style, place and the surface's shape.
struct Print {
    std::string text;
    Style style;
    float x = 0, y = 0;
    int width = 480; // of the surface, whose other measures are the screen's
};

// Holds a face that keeps prints as pixels against one that keeps nothing:
// each print onto a fresh screen with a different value at every pixel (so
// that a kept result laid at the wrong place or over other pixels shows).
struct KeptAgainstDrawn {
    std::unique_ptr<Face> kept = openFace(DEJAVU_SANS, 18), drawn = openFace(DEJAVU_SANS, 18);
    KeptAgainstDrawn() { drawn->keepRuns(false); }

    // The ink's box of a print onto a blank screen.
    Screen::Box ink(const Print &p) {
        Screen probe;
        auto surface = probe.surface();
        surface.width = p.width;
        drawn->print(&surface, p.style, p.x, p.y, p.text);
        return probe.ink();
    }
    // Whether both faces write the same screen and give the same end; changed:
    // one pixel under the text's last row of ink is not what it was.
    bool same(const Print &p, bool changed = false) {
        Screen want, got;
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x)
                want.at(x, y) = 0xFF000000u | static_cast<std::uint32_t>(x * 2654435761u ^ y * 40503u);
        if (changed)
            if (const auto box = ink(p); !box.empty()) want.at(box.right, box.bottom) ^= 0x00FFFFFFu;
        got.buffer = want.buffer;
        auto w = want.surface(), g = got.surface();
        w.width = g.width = p.width;
        const float end = drawn->print(&w, p.style, p.x, p.y, p.text);
        return kept->print(&g, p.style, p.x, p.y, p.text) == end && want.buffer == got.buffer;
    }
};

std::string describe(const Print &p) {
    std::ostringstream out;
    out << '"' << p.text << "\" size " << p.style.size << " colour " << std::hex << p.style.color << " shadow "
        << p.style.shadow << " options " << p.style.options << std::dec << " at " << p.x << "," << p.y << " width "
        << p.width;
    return out.str();
}

} // namespace

// Prints kept as pixels write what drawing writes. Each print comes seven
// times, each onto a fresh screen: three times over background A (seen, kept,
// replayed), twice over B (A with one pixel changed under the text's last row,
// which the kept result does not fit), then twice over A. Then, in turn, the
// print with one of its text, style, place or surface changed, and the print.
TEST(TextRaster, KeptPrintsWriteWhatDrawingWrites) {
    KeptAgainstDrawn faces;
    const Print cases[] = {
        {"07 : 30", {1.8f, 0xFF0CFC3Du, 0x64000000u, kAlignCenter}, 220, 140},
        {"RTRIG: Alarm Set Mode", {0.8f, 0xCD9C9C9Cu, 0x28000000u, kAlignLeft}, 355, 247},
        {"SELECT: Poweroff(Standby) Alarm", {0.8f, 0xCD9C9C9Cu, 0x28000000u, kAlignLeft}, 25, 264},
        {"Time View", {0.7f, 0xFF000000u, 0x32FFFFFFu, kAlignCenter}, 240, 230},
        {"Wg\xC3\xA9", {3.0f, 0xFFFFFFFFu, 0xFF000080u, kAlignLeft}, -20, 100},      // cut on the left
        {"Wg\xC3\xA9", {3.0f, 0x800000FFu, 0, kAlignLeft}, 470, 60},                 // cut on the right
        {"Wg\xC3\xA9", {3.0f, 0xFFFFFFFFu, 0xFF000080u, kAlignRight}, 100, 5},       // cut at the top
        {"Wg\xC3\xA9", {3.0f, 0xFF00FF00u, 0x80FFFFFFu, kAlignCenter}, 240, 280},    // cut at the bottom
        {"Wg", {3.0f, 0xFFFFFFFFu, 0xFF000080u, kAlignLeft}, 600, 100},              // off the screen
        {"12:34.56", {2.2f, 0x00FFFFFFu, 0x64000000u, kAlignLeft}, 10, 200},         // only the shadow shows
        {"WWWW", {12.0f, 0xFF0CFC3Du, 0x64000000u, kAlignLeft}, 0, 250},             // more than the pool holds
        {std::string(70, 'W'), {0.6f, 0xAF9C9C9Cu, 0x28000000u, kAlignLeft}, 0, 20}, // a text too long to keep
        {" ", {1.0f, 0xFFFFFFFFu, 0xFF000000u, kAlignLeft}, 50, 50},
        {"", {1.0f, 0xFFFFFFFFu, 0xFF000000u, kAlignLeft}, 50, 50},
    };
    for (const Print &c : cases) {
        const auto ink = faces.ink(c);
        const int cut = ink.empty() ? 240 : (ink.left + ink.right) / 2 + 1; // a surface narrower than the ink
        const Print changes[] = {
            {c.text + "1", c.style, c.x, c.y},
            {c.text, {c.style.size * 1.1f, c.style.color, c.style.shadow, c.style.options}, c.x, c.y},
            {c.text, {c.style.size, c.style.color ^ 0x00102030u, c.style.shadow, c.style.options}, c.x, c.y},
            {c.text, {c.style.size, c.style.color, c.style.shadow ^ 0x80000000u, c.style.options}, c.x, c.y},
            {c.text, {c.style.size, c.style.color, c.style.shadow, c.style.options ^ kAlignCenter}, c.x, c.y},
            {c.text, c.style, c.x + 1, c.y},
            {c.text, c.style, c.x, c.y - 1},
            {c.text, c.style, c.x, c.y, cut},
        };
        const std::uint64_t replayed = faces.kept->replayedRuns();
        int round = 0;
        for (bool overB : {false, false, false, true, true, false, false})
            ASSERT_TRUE(faces.same(c, overB)) << describe(c) << " round " << round++;
        for (const Print &change : changes) {
            ASSERT_TRUE(faces.same(change)) << describe(change);
            ASSERT_TRUE(faces.same(c)) << describe(c) << " after " << describe(change);
        }
        // Where nothing shows, B is A and the kept result fits it too.
        const bool keepable = c.text.size() <= 64 && c.style.size < 12.0f;
        EXPECT_EQ(faces.kept->replayedRuns() - replayed, !keepable ? 0u : ink.empty() ? 13u : 11u) << describe(c);
    }
}

// More prints than a face keeps, and kept runs that do not all fit its pool:
// the least recently used make way, the others move, and every print still
// writes what drawing writes.
TEST(TextRaster, KeptPrintsStayRightAsTheyPushEachOtherOut) {
    KeptAgainstDrawn faces;
    // Forty prints in turn, each seen again only after the others.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 40; ++i) {
            const Print p{"row " + std::to_string(i), {0.8f, 0xFF16D1FCu, 0x28FFFFFFu, kAlignLeft}, 10, 15.0f + 6 * i};
            ASSERT_TRUE(faces.same(p)) << describe(p) << " round " << round;
        }
    // Large prints of several sizes, each kept and replayed, more than the pool
    // holds together; then the last few again, from the places they moved to.
    std::vector<Print> large;
    for (int i = 0; i < 12; ++i)
        large.push_back({"Wm" + std::to_string(i),
                         {3.0f + 1.0f * (i % 4), 0xFF0CFC3Du, 0x64000000u, kAlignLeft},
                         5.0f + 9 * i,
                         120.0f + 7 * i});
    std::uint64_t replayed = faces.kept->replayedRuns();
    for (const Print &p : large)
        for (int time = 0; time < 3; ++time) ASSERT_TRUE(faces.same(p)) << describe(p) << " time " << time;
    EXPECT_EQ(faces.kept->replayedRuns() - replayed, large.size());
    replayed = faces.kept->replayedRuns();
    for (std::size_t i = large.size() - 3; i < large.size(); ++i)
        ASSERT_TRUE(faces.same(large[i])) << describe(large[i]);
    EXPECT_EQ(faces.kept->replayedRuns() - replayed, 3u);
}

TEST(TextRaster, RefusesWhatIsNotAFont) {
    std::string error;
    auto library = newLibrary(error);
    const auto font = readFile(DEJAVU_SANS);
    ASSERT_GT(font.size(), 10000u);
    std::vector<std::uint8_t> garbage(5000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", garbage},
        {"a PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0}},
        {"cut after 64 bytes", std::vector<std::uint8_t>(font.begin(), font.begin() + 64)},
    };
    for (const auto &c : cases) {
        error.clear();
        EXPECT_FALSE(Face::open(library, c.bytes, 18, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(TextRaster, EmSizeComesFromTheFontNumber) {
    const struct {
        const char *path;
        float em;
    } cases[] = {{"flash0:/font/ltn0.pgf", 18}, {"flash0:/font/ltn4.pgf", 18},      {"flash0:/font/ltn7.pgf", 18},
                 {"flash0:/font/ltn8.pgf", 12}, {"flash0:/font/ltn15.pgf", 12},     {"flash0:/font/ltn16.pgf", 18},
                 {"flash0:ltn9.pgf", 12},       {"/usr/share/x/DejaVuSans.ttf", 18}};
    for (const auto &c : cases) EXPECT_FLOAT_EQ(emPixelsForFontFile(c.path), c.em) << c.path;
}

TEST(TextRaster, DecodesUtf8AndTakesStrayBytesAsLatin1) {
    const struct {
        std::string text;
        std::vector<char32_t> codes;
    } cases[] = {
        {"Az", {U'A', U'z'}},
        {"\xC3\xA9t\xC3\xA9", {0xE9, U't', 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xE9t\xE9", {0xE9, U't', 0xE9}}, // Latin-1 bytes
        {"\xE2\x82", {0xE2, 0x82}},        // cut short
        {"\xC3(", {0xC3, U'('}},           // no continuation byte
    };
    for (const auto &c : cases) {
        std::vector<char32_t> got;
        for (std::size_t pos = 0; pos < c.text.size();) got.push_back(nextCodePoint(c.text, pos));
        EXPECT_EQ(got, c.codes) << c.text;
    }
}
