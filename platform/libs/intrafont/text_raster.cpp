/*
 * Draws UTF-8 text into a 32-bit surface using glyph coverage rendered by FreeType. Rendered
 * glyphs stay in a cache that measuring, bounding and drawing share, with their coverage bytes in
 * one pool and their inked row segments in one span list. A print measures the text, shifts the
 * start for its alignment, then draws the shadow and the text through the same placement walk. A
 * print that comes back has its pixels kept on the second time and replayed from then on where
 * they still fit. Sizes and pen positions are in 1/64 pixel until a glyph is placed.
 */
#include "text_raster.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace hh::text {

// Each face holds a shared pointer to this, so the FreeType instance outlives the faces opened
// from it.
class Library {
public:
    FT_Library ft = nullptr;
    ~Library() {
        if (ft) FT_Done_FreeType(ft);
    }
};

// Returns null with error set when FreeType fails to start; ft is put back to null first, so the
// destructor does not shut down an instance that was not set up.
std::shared_ptr<Library> newLibrary(std::string &error) {
    auto library = std::make_shared<Library>();
    if (FT_Init_FreeType(&library->ft) != 0) {
        library->ft = nullptr;
        error = "FreeType could not start";
        return nullptr;
    }
    return library;
}

// The destructor body runs before the members go, so the FreeType face is closed while its bytes
// and its library still exist.
struct Face::Impl {
    std::shared_ptr<Library> library;
    std::vector<std::uint8_t> bytes; // FreeType reads the face from here
    FT_Face face = nullptr;
    long size26 = -1; // the size the face is set to
    ~Impl() {
        if (face) FT_Done_Face(face);
    }
};

// Takes over the font bytes and returns null with error set on failure. Every early return after
// impl exists also releases whatever FreeType had opened.
std::unique_ptr<Face> Face::open(std::shared_ptr<Library> library, std::vector<std::uint8_t> bytes, float emPixels,
                                 std::string &error) {
    if (!library || !library->ft) {
        error = "the renderer is not initialised";
        return nullptr;
    }
    if (bytes.empty()) {
        error = "the file is empty";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->library = std::move(library);
    // The bytes move to their final home before FreeType sees them, because it keeps reading from
    // this memory instead of copying it.
    impl->bytes = std::move(bytes);
    if (FT_New_Memory_Face(impl->library->ft, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()), 0,
                           &impl->face) != 0) {
        impl->face = nullptr;
        error = "not a font file FreeType can read";
        return nullptr;
    }
    if (!FT_IS_SCALABLE(impl->face) || FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE) != 0) {
        error = "the font is not a scalable font with a Unicode character map";
        return nullptr;
    }
    return std::unique_ptr<Face>(new Face(std::move(impl), emPixels));
}

Face::Face(std::unique_ptr<Impl> impl, float em) : impl_(std::move(impl)), em_(em) {}
Face::~Face() = default;

// Turns a scale into a character size in 1/64 pixel, held between 1 and 512 pixels: em 18 at scale
// 1.8 is 32.4 pixels, so 2074. Zero means there is nothing to draw, and callers test for it.
long Face::sizeFor(float scale) const {
    const float px = em_ * scale;
    // Written as a negation so that NaN gives 0 as well.
    if (!(px > 0.0f)) return 0;
    return std::clamp(std::lround(px * 64.0f), 64L, 512L * 64);
}

// Looks up ASCII in small per-size rows of pointers before falling back to the keyed cache. Null
// comes back only when the size cannot be set, and that is not remembered.
const Face::Glyph *Face::glyph(char32_t code, long size26) {
    if (code >= 0x80) return render(code, size26);
    for (const AsciiRow &row : ascii_)
        if (row.size26 == size26 && row.glyph[code]) return row.glyph[code];
    const Glyph *g = render(code, size26);
    if (!g) return nullptr;
    auto row = std::find_if(ascii_.begin(), ascii_.end(), [size26](const AsciiRow &r) { return r.size26 == size26; });
    if (row == ascii_.end()) {
        // With no row for this size, the rows are reused in turn. The replaced row loses only its
        // shortcuts, as its glyphs remain in the cache.
        row = ascii_.begin() + nextAscii_;
        nextAscii_ = (nextAscii_ + 1) % ascii_.size();
        *row = AsciiRow{size26, {}};
    }
    row->glyph[code] = g; // the cache's nodes stay where they are
    return g;
}

// Finds or renders one glyph, keyed by size in the upper 32 bits and code point in the lower. A
// glyph that fails to load is cached too, so it is tried once per size.
const Face::Glyph *Face::render(char32_t code, long size26) {
    const std::uint64_t key = static_cast<std::uint64_t>(size26) << 32 | code;
    if (auto it = cache_.find(key); it != cache_.end()) return &it->second;
    FT_Face face = impl_->face;
    if (impl_->size26 != size26) {
        // At 72 dpi a point is a pixel, so size26 acts as a pixel size.
        if (FT_Set_Char_Size(face, 0, size26, 72, 72) != 0) return nullptr;
        impl_->size26 = size26;
    }
    Glyph g;
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bm = slot->bitmap;
        g.advance = slot->advance.x;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            // An offset, not a pointer, since the pool may move when it grows.
            g.offset = pool_.size();
            pool_.resize(pool_.size() + static_cast<std::size_t>(g.width) * g.height);
            for (int row = 0; row < g.height; ++row) {
                // FreeType's rows may be padded, so they are copied one at a time by pitch and
                // stored packed at the glyph's width.
                const unsigned char *src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
                std::copy(src, src + g.width, pool_.begin() + static_cast<std::ptrdiff_t>(g.offset) + row * g.width);
            }
            // Each row's inked pixels, from the first to the last: the rows
            // above, below and beside them are not visited when drawing.
            g.firstSpan = spans_.size();
            for (int row = 0; row < g.height; ++row) {
                const std::uint8_t *cover = pool_.data() + g.offset + static_cast<std::size_t>(row) * g.width;
                int first = 0, end = g.width;
                while (first < end && cover[first] == 0) ++first;
                while (end > first && cover[end - 1] == 0) --end;
                // Coverage 0 0 9 0 7 0 gives a span at 2 of length 3, with the inner zero kept.
                // Blank rows add nothing, so a space ends up with no spans but still has its
                // advance.
                if (first < end) spans_.push_back(Span{row, first, end - first});
            }
            g.spanCount = spans_.size() - g.firstSpan;
        }
    }
    return &cache_.emplace(key, g).first->second;
}

// Renders the printable ASCII characters at this scale ahead of time, so later prints of them find
// every glyph ready.
void Face::cacheAscii(float scale) {
    const long size26 = sizeFor(scale);
    // A style that changes size every frame comes back to sizes cached already.
    if (size26 == 0 || std::find(asciiSizes_.begin(), asciiSizes_.end(), size26) != asciiSizes_.end()) return;
    for (char32_t c = 0x20; c < 0x7F; ++c) glyph(c, size26);
    asciiSizes_.push_back(size26);
}

// Picks the em size from the digits after "ltn" in the file name: 8 to 15 give 12 pixels, anything
// else 18. A colon also ends the directory part, so "flash0:ltn9.pgf" gives 12.
float emPixelsForFontFile(std::string_view path) {
    const std::size_t cut = path.find_last_of("/:");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (name.substr(0, 3) != "ltn") return 18.0f;
    int number = 0, digits = 0;
    for (std::size_t i = 3; i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 3; ++i, ++digits)
        number = number * 10 + (name[i] - '0');
    return digits > 0 && number >= 8 && number <= 15 ? 12.0f : 18.0f;
}

// Needs pos inside the text and moves it on by at least one byte, so loops over it end. Bytes that
// do not form a sequence come back as their own value.
char32_t nextCodePoint(std::string_view text, std::size_t &pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    const std::size_t extra = (b0 >= 0xF0 && b0 < 0xF5)   ? 3
                              : (b0 >= 0xE0 && b0 < 0xF0) ? 2
                              : (b0 >= 0xC2 && b0 < 0xE0) ? 1
                                                          : 0;
    if (extra == 0 || pos + extra >= text.size()) {
        ++pos;
        return b0;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 extra bytes. E2 82 AC
    // goes 0x2, 0x82, 0x20AC.
    char32_t cp = b0 & (0x3Fu >> extra);
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is used up, so the bytes after it are decoded afresh: C3 followed
            // by "(" gives both characters.
            ++pos;
            return b0;
        }
        cp = cp << 6 | (b & 0x3Fu);
    }
    pos += extra + 1;
    return cp;
}

// Adds up the advances in 1/64 pixel and converts once at the end. It skips the same characters as
// the placement walk, which keeps alignment in step with what is drawn.
float Face::measure(std::string_view text, float scale) {
    const long size26 = sizeFor(scale);
    if (size26 == 0) return 0.0f;
    long pen = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = nextCodePoint(text, pos);
        if (c < 0x20) continue;
        if (const Glyph *g = glyph(c, size26)) pen += g->advance;
    }
    return static_cast<float>(pen) / 64.0f;
}

// Walks the text and hands each glyph with ink to the callback, with the pixel of its bitmap's top
// left corner. Drawing and bounding both go through here, so they agree on positions. Returns the
// total advance, blanks included.
template <class Inked>
long Face::place(float x, float y, std::string_view text, long size26, Inked &&inked) {
    const long start = std::lround(x * 64.0f);
    const int baseline = static_cast<int>(std::floor(y + 0.5f));
    long pen = start;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = nextCodePoint(text, pos);
        if (c < 0x20) continue;
        const Glyph *g = glyph(c, size26);
        if (!g) continue;
        // Only the glyph's position is rounded, not the pen, so errors do not build up: a pen at
        // 6432, or 100.5 pixels, lands on 101.
        if (g->spanCount > 0) inked(*g, static_cast<int>((pen + 32) >> 6) + g->left, baseline - g->top);
        pen += g->advance;
    }
    return pen - start;
}

float Face::draw(const libs::Surface *surface, float x, float y, std::string_view text, float scale,
                 std::uint32_t color) {
    const long size26 = sizeFor(scale);
    // These comparisons also turn away NaN and infinity, and the limit keeps pixel positions
    // within int.
    if (size26 == 0 || !(std::fabs(x) < 1e6f) || !(std::fabs(y) < 1e6f)) return 0.0f;
    const libs::Paint &paint = paints_.of(color);
    const bool visible = surface && surface->pixels;
    const long advance = place(x, y, text, size26, [&](const Glyph &g, int left, int top) {
        if (!visible) return;
        for (std::size_t i = g.firstSpan; i < g.firstSpan + g.spanCount; ++i) {
            // Spans and coverage are looked up by index for each glyph, because rendering the next
            // one can move both arrays.
            const Span &span = spans_[i];
            const int py = top + span.row;
            if (py < 0 || py >= surface->height) continue;
            const int from = left + span.left;
            // A span from -3 of length 10 is drawn at 0 to 6, and its coverage is read from 3
            // bytes further in.
            const int x0 = std::max(from, 0), x1 = std::min(from + span.length, surface->width);
            if (x0 >= x1) continue;
            std::uint32_t *row = surface->pixels + static_cast<std::ptrdiff_t>(py) * surface->stride;
            paint.overCoverage(row + x0,
                               pool_.data() + g.offset + static_cast<std::size_t>(span.row) * g.width +
                                   (span.left + x0 - from),
                               x1 - x0);
        }
    });
    return static_cast<float>(advance) / 64.0f;
}

// Grows the box to hold the full bitmaps of the glyphs, with right and bottom exclusive. It has
// the same limits as drawing, so text that would not be drawn leaves the box alone.
void Face::extend(Box &box, float x, float y, std::string_view text, long size26) {
    if (size26 == 0 || !(std::fabs(x) < 1e6f) || !(std::fabs(y) < 1e6f)) return;
    place(x, y, text, size26, [&](const Glyph &g, int left, int top) {
        if (box.empty()) {
            box = Box{left, top, left + g.width, top + g.height};
            return;
        }
        box.left = std::min(box.left, left);
        box.top = std::min(box.top, top);
        box.right = std::max(box.right, left + g.width);
        box.bottom = std::max(box.bottom, top + g.height);
    });
}

// Where a print of that width starts, placed by the style's alignment.
static float startOf(const Style &style, float x, float width) {
    // For x 220 and width 60 the start is 190 centred, 160 right-aligned and 220 otherwise.
    switch (style.options & kAlignMask) {
    case kAlignCenter: return x - width / 2.0f;
    case kAlignRight: return x - width;
    default: return x;
    }
}

// Gives the same end x as a print with these arguments, without drawing.
float Face::printEnd(const Style &style, float x, std::string_view text) {
    const float width = measure(text, style.size);
    return startOf(style, x, width) + width;
}

float Face::print(const libs::Surface *surface, const Style &style, float x, float y, std::string_view text) {
    const bool visible = surface && surface->pixels;
    TextRuns::Run *run = nullptr;
    // The key holds what decides the written pixels, including the surface's shape but not its
    // address, so a result can be replayed onto another buffer of the same shape.
    if (visible && keepRuns_)
        run = runs_.find(RunKey{style.size, x, y, style.color, style.shadow, style.options, surface->width,
                                surface->height, surface->stride, text});
    if (run && runs_.replay(*run, *surface)) return run->end;

    const float width = measure(text, style.size);
    const float start = startOf(style, x, width);
    const bool shadow = (style.shadow >> 24) != 0;
    // Seen before: this time its pixels are kept, before and after.
    bool keeping = false;
    if (run && run->state != TextRuns::State::Unused) {
        const long size26 = sizeFor(style.size);
        Box box;
        // The shadow's box is joined in, so the kept area covers both passes.
        if (shadow) extend(box, start + 1.0f, y + 1.0f, text, size26);
        extend(box, start, y, text, size26);
        box = Box{std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, surface->width),
                  std::min(box.bottom, surface->height)};
        if (box.empty()) box = Box{};
        // Must come before the drawing, while the surface still shows the background that a later
        // replay is checked against.
        keeping = runs_.keepBefore(*run, *surface, box);
    }
    // The shadow goes first so that the text lies over it.
    if (surface && shadow) draw(surface, start + 1.0f, y + 1.0f, text, style.size, style.shadow);
    if (surface) draw(surface, start, y, text, style.size, style.color);
    if (keeping) runs_.keepAfter(*run, *surface);
    if (run) {
        // A replay returns this value without measuring again.
        run->end = start + width;
        if (run->state == TextRuns::State::Unused) run->state = TextRuns::State::Seen;
    }
    return start + width;
}

} // namespace hh::text
