/*
 * Recognises a print by its key and writes its finished pixels back, with two copies of its box,
 * before and after, lying back to back in one pool. A run comes from find, and replay writes it
 * only in state Kept; to get there it needs keepBefore, then the caller's drawing, then keepAfter.
 * The pool is filled upwards at top_, while used_ counts the words that runs still own, so the two
 * differ by the gaps that forget leaves and reserve closes. Runs sit in a fixed array, so a
 * pointer from find stays valid, but a later find may give its slot to another print.
 */
#include "text_runs.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace hh::text {

namespace {

// Takes the value byte by byte, lowest first, xor before multiply as in FNV-1a, so the order of
// the fields counts.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    for (int i = 0; i < 8; ++i, value >>= 8) hash = (hash ^ (value & 0xFF)) * 0x100000001B3ull;
    return hash;
}

// The hash only narrows the search: height and stride may overlap the bits beside them when they
// pass 16 bits, and same settles such a collision.
std::uint64_t hashOf(const RunKey &key) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : key.text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    hash = mix(hash, std::uint64_t{std::bit_cast<std::uint32_t>(key.size)} << 32 | key.color);
    hash = mix(hash, std::uint64_t{std::bit_cast<std::uint32_t>(key.x)} << 32 | std::bit_cast<std::uint32_t>(key.y));
    hash = mix(hash, std::uint64_t{key.shadow} << 32 | key.options);
    return mix(hash, std::uint64_t(static_cast<std::uint32_t>(key.width)) << 32 ^
                         std::uint64_t(static_cast<std::uint32_t>(key.height)) << 16 ^
                         static_cast<std::uint32_t>(key.stride));
}

// The same print: floats by their bits, as the drawing sees them.
bool same(const TextRuns::Run &run, const RunKey &key) {
    // k.text is empty here, as find cleared it, so the text is compared through run.length and
    // run.text. By bits, 0.0 and -0.0 are different prints and a NaN matches itself.
    const RunKey &k = run.key;
    return std::bit_cast<std::uint32_t>(k.size) == std::bit_cast<std::uint32_t>(key.size) &&
           std::bit_cast<std::uint32_t>(k.x) == std::bit_cast<std::uint32_t>(key.x) &&
           std::bit_cast<std::uint32_t>(k.y) == std::bit_cast<std::uint32_t>(key.y) && k.color == key.color &&
           k.shadow == key.shadow && k.options == key.options && k.width == key.width && k.height == key.height &&
           k.stride == key.stride && run.length == key.text.size() &&
           std::memcmp(run.text.data(), key.text.data(), run.length) == 0;
}

// The row counts from the top of the box and stride is in pixels, not bytes. Nothing is clipped
// here, so the box must already lie within the surface.
std::uint32_t *rowOf(const libs::Surface &surface, const Box &box, int row) {
    return surface.pixels + static_cast<std::ptrdiff_t>(box.top + row) * surface.stride + box.left;
}

} // namespace

// The pool is reserved, not written: its pages cost memory only once used.
TextRuns::TextRuns() : pool_(new std::uint32_t[2 * kPixels]) {}

TextRuns::Run *TextRuns::find(const RunKey &key) {
    if (key.text.size() > kTextBytes) return nullptr;
    const std::uint64_t hash = hashOf(key);
    // Counted up before use, so a run that was ever handed out has at least 1 and those with 0 are
    // taken first.
    ++clock_;
    Run *oldest = &runs_[0];
    for (Run &run : runs_) {
        if (run.state != State::Unused && run.hash == hash && same(run, key)) {
            run.lastUse = clock_;
            return &run;
        }
        if (run.lastUse < oldest->lastUse) oldest = &run; // an unused run has 0
    }
    // The old print gives up its pool words before its key is overwritten. The new one stays
    // Unused until its state is moved on; while it is Unused, the loop above will not match it.
    forget(*oldest);
    Run &run = *oldest;
    run.state = State::Unused;
    run.hash = hash;
    run.lastUse = clock_;
    run.key = key;
    // The view points at the caller's text, which may be gone by the next print; the run's own
    // copy takes its place.
    run.key.text = {};
    run.length = key.text.size();
    std::copy(key.text.begin(), key.text.end(), run.text.begin());
    return &run;
}

bool TextRuns::replay(const Run &run, const libs::Surface &surface) {
    if (run.state != State::Kept) return false;
    const int width = run.box.right - run.box.left, rows = run.box.bottom - run.box.top;
    // The clamp keeps a negative width from becoming a huge byte count.
    const std::size_t bytes = static_cast<std::size_t>(std::max(width, 0)) * sizeof(std::uint32_t);
    const std::uint32_t *before = pool_.get() + run.offset;
    // For a box of 3 by 2 pixels the before copy is words 0 to 5 from the offset and the after
    // copy words 6 to 11.
    const std::uint32_t *after = before + run.box.area();
    for (int row = 0; row < rows; ++row) {
        std::uint32_t *pixels = rowOf(surface, run.box, row);
        if (std::memcmp(pixels, before + static_cast<std::ptrdiff_t>(row) * width, bytes) != 0) {
            // The rows above held what they held before: put that back.
            for (int done = 0; done < row; ++done)
                std::memcpy(rowOf(surface, run.box, done), before + static_cast<std::ptrdiff_t>(done) * width, bytes);
            return false;
        }
        std::memcpy(pixels, after + static_cast<std::ptrdiff_t>(row) * width, bytes);
    }
    ++replays_;
    return true;
}

bool TextRuns::keepBefore(Run &run, const libs::Surface &surface, const Box &box) {
    const std::size_t words = 2 * static_cast<std::size_t>(box.area());
    // A run that already owns the right number of words keeps its place and is simply filled
    // again.
    if (words != run.words) {
        forget(run);
        if (!reserve(run, words)) return false;
    }
    run.state = State::Seen; // until its pixels after the print are kept
    run.box = box;
    const int width = box.right - box.left;
    std::uint32_t *before = pool_.get() + run.offset;
    // Rows are packed at the box's width, without the surface's stride.
    for (int row = 0; row < box.bottom - box.top; ++row)
        std::memcpy(before + static_cast<std::ptrdiff_t>(row) * width, rowOf(surface, box, row),
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    return true;
}

// Relies on the box and place set by keepBefore for the same run. Keeping another run in between
// could take that place away.
void TextRuns::keepAfter(Run &run, const libs::Surface &surface) {
    const Box &box = run.box;
    const int width = box.right - box.left;
    std::uint32_t *after = pool_.get() + run.offset + box.area();
    for (int row = 0; row < box.bottom - box.top; ++row)
        std::memcpy(after + static_cast<std::ptrdiff_t>(row) * width, rowOf(surface, box, row),
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    run.state = State::Kept;
}

void TextRuns::forget(Run &run) {
    // Without its pixels the run must not be replayed, but its key stays known, so it can be kept
    // again later.
    if (run.state == State::Kept) run.state = State::Seen;
    if (run.words == 0) return;
    used_ -= run.words; // its place is taken back when the pool is compacted
    run.words = 0;
}

// Room for `words` in the pool: the least recently used runs give up their
// pixels until they fit, and the kept ones move down to close the gaps.
bool TextRuns::reserve(Run &run, std::size_t words) {
    constexpr std::size_t kPool = 2 * kPixels;
    // The pool has 131072 words, so a box may hold up to 65536 pixels: 480 by 136 fits, 480 by 137
    // does not.
    if (words > kPool) return false;
    // The run itself must own no words on entry. Then used_ counts only other runs, and while the
    // loop goes on at least one of them has words to give up.
    while (used_ + words > kPool) {
        Run *oldest = nullptr;
        for (Run &other : runs_)
            if (&other != &run && other.words > 0 && (!oldest || other.lastUse < oldest->lastUse)) oldest = &other;
        forget(*oldest);
    }
    if (top_ + words > kPool) {
        std::array<Run *, kRuns> holding{};
        std::size_t count = 0;
        for (Run &other : runs_)
            if (other.words > 0) holding[count++] = &other;
        // In order of offset each run moves only downwards, never over one still waiting. With 100
        // words at 0 and 200 at 500, the second goes to 100 and top_ ends at 300, equal to used_,
        // so the new words fit.
        std::sort(holding.begin(), holding.begin() + count,
                  [](const Run *a, const Run *b) { return a->offset < b->offset; });
        top_ = 0;
        for (std::size_t i = 0; i < count; ++i) {
            Run &moved = *holding[i];
            std::memmove(pool_.get() + top_, pool_.get() + moved.offset, moved.words * sizeof(std::uint32_t));
            moved.offset = top_;
            top_ += moved.words;
        }
    }
    run.offset = top_;
    run.words = words;
    top_ += words;
    used_ += words;
    return true;
}

} // namespace hh::text
