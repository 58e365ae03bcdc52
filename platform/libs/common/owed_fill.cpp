#include "owed_fill.hpp"

#include "../../host/video_memory.hpp"

#include <algorithm>
#include <vector>

namespace hh::libs::owed {
namespace {

struct Range {
    std::uintptr_t from = 0, to = 0; // [from, to)
    bool overlaps(const Range &other) const { return from < other.to && other.from < to; }
    bool contains(const Range &other) const { return from <= other.from && other.to <= to; }
};

Range rangeOf(const void *from, std::size_t bytes) {
    const auto at = reinterpret_cast<std::uintptr_t>(from);
    return {at, at + bytes};
}

// The memory from the first visible pixel to the last.
Range rangeOf(const Surface &s) {
    return rangeOf(s.pixels, (static_cast<std::size_t>(s.height - 1) * s.stride + s.width) * sizeof(std::uint32_t));
}

bool sameSurface(const Surface &a, const Surface &b) {
    return a.pixels == b.pixels && a.width == b.width && a.height == b.height && a.stride == b.stride;
}

void fillNow(const Surface &surface, std::uint32_t color) { libs::fill(surface, color); }

struct Fill {
    Surface surface;
    std::uint32_t color;
};

struct Registry {
    std::vector<Fill> owed;
    std::vector<Range> handedOut;
    bool anyOwed = false;

    // Does and drops the owed fills for which which() holds, in the order
    // they were asked for.
    template <class Which>
    void settleWhere(Which which) {
        auto kept = owed.begin();
        for (auto it = owed.begin(); it != owed.end(); ++it)
            if (which(*it))
                fillNow(it->surface, it->color);
            else
                *kept++ = *it;
        owed.erase(kept, owed.end());
        anyOwed = !owed.empty();
    }
};

Registry &registry() {
    static Registry r;
    return r;
}

} // namespace

void fill(const Surface &surface, std::uint32_t color) {
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0) return;
    Registry &r = registry();
    const Range range = rangeOf(surface);
    // Another fill of the same pixels is overtaken; one of pixels that only
    // overlap these is done first, so that the later colour wins where they meet.
    r.settleWhere(
        [&](const Fill &f) { return !sameSurface(f.surface, surface) && rangeOf(f.surface).overlaps(range); });
    const bool shared =
        std::any_of(r.handedOut.begin(), r.handedOut.end(), [&](const Range &v) { return v.overlaps(range); });
    auto same =
        std::find_if(r.owed.begin(), r.owed.end(), [&](const Fill &f) { return sameSurface(f.surface, surface); });
    if (shared) {
        if (same != r.owed.end()) r.owed.erase(same);
        fillNow(surface, color);
    } else if (same != r.owed.end()) {
        same->color = color;
    } else {
        r.owed.push_back({surface, color});
    }
    r.anyOwed = !r.owed.empty();
}

void covered(const Surface &surface) {
    Registry &r = registry();
    if (!r.anyOwed) return;
    const Range range = rangeOf(surface);
    r.owed.erase(
        std::remove_if(r.owed.begin(), r.owed.end(), [&](const Fill &f) { return sameSurface(f.surface, surface); }),
        r.owed.end());
    // What only overlaps is not all covered: it is done before the drawing.
    r.settleWhere([&](const Fill &f) { return rangeOf(f.surface).overlaps(range); });
}

void settle(const void *from, std::size_t bytes) {
    Registry &r = registry();
    if (!r.anyOwed) return;
    const Range range = rangeOf(from, bytes);
    r.settleWhere([&](const Fill &f) { return rangeOf(f.surface).overlaps(range); });
}

void settleAll() {
    Registry &r = registry();
    if (!r.anyOwed) return;
    r.settleWhere([](const Fill &) { return true; });
}

void handedOut(const void *vram, std::size_t bytes) {
    Registry &r = registry();
    const Range range = rangeOf(vram, bytes);
    r.settleWhere([&](const Fill &f) { return rangeOf(f.surface).overlaps(range); });
    if (std::none_of(r.handedOut.begin(), r.handedOut.end(), [&](const Range &v) { return v.contains(range); }))
        r.handedOut.push_back(range);
}

void forget(const void *vram, std::size_t bytes) {
    Registry &r = registry();
    const Range range = rangeOf(vram, bytes);
    r.owed.erase(
        std::remove_if(r.owed.begin(), r.owed.end(), [&](const Fill &f) { return rangeOf(f.surface).overlaps(range); }),
        r.owed.end());
    r.handedOut.erase(
        std::remove_if(r.handedOut.begin(), r.handedOut.end(), [&](const Range &v) { return v.overlaps(range); }),
        r.handedOut.end());
    r.anyOwed = !r.owed.empty();
}

// The display settles, hands out and forgets video memory through these.
namespace {
const video_memory::Debts kVideoMemoryDebts{settle, handedOut, forget};
[[maybe_unused]] const bool answersTheDisplay = (video_memory::debts = &kVideoMemoryDebts, true);
} // namespace

} // namespace hh::libs::owed
