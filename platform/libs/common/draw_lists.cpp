#include "draw_lists.hpp"

#include "../../host/video_memory.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace hh::libs::lists {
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

// A record put off; its text is in the list's own bytes.
struct Entry {
    Record record;
    std::size_t textAt = 0, textLength = 0;
};

// The drawing put off on one surface, in the order asked for. An emptied list
// keeps its memory for the next frame's records.
struct List {
    Surface surface;
    std::vector<Entry> entries;
    std::string text;

    bool empty() const { return entries.empty(); }
    void clear() {
        entries.clear();
        text.clear();
    }
    void add(const Record &record) {
        Entry entry{record, text.size(), record.text.size()};
        entry.record.text = {};
        text.append(record.text);
        entries.push_back(entry);
    }
    void run() {
        for (const Entry &entry : entries) {
            Record record = entry.record;
            record.text = std::string_view(text).substr(entry.textAt, entry.textLength);
            record.draw(surface, record);
        }
        clear();
    }
};

struct Registry {
    std::vector<List> lists;
    std::vector<Range> handedOut;
    bool anyListed = false;
    bool putOff = true;

    // Runs the lists for which which() holds. Lists of different surfaces
    // never share pixels (one is run before the other is added to), so the
    // order among them does not matter.
    template <class Which>
    void runWhere(Which which) {
        if (!anyListed) return;
        bool left = false;
        for (List &list : lists)
            if (!list.empty()) {
                if (which(list))
                    list.run();
                else
                    left = true;
            }
        anyListed = left;
    }

    List &listOf(const Surface &surface) {
        auto it =
            std::find_if(lists.begin(), lists.end(), [&](const List &l) { return sameSurface(l.surface, surface); });
        if (it == lists.end()) it = std::find_if(lists.begin(), lists.end(), [](const List &l) { return l.empty(); });
        if (it == lists.end()) it = lists.insert(lists.end(), List{});
        it->surface = surface;
        return *it;
    }
};

Registry &registry() {
    static Registry r;
    return r;
}

void drawFill(const Surface &surface, const Record &record) { libs::fill(surface, record.args[0]); }

} // namespace

void record(const Surface &surface, const Record &record, bool covers) {
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0 || !record.draw) return;
    Registry &r = registry();
    const Range range = rangeOf(surface);
    // Another surface's list on these pixels is run first, so that the later
    // drawing wins where they meet.
    r.runWhere([&](const List &l) { return !sameSurface(l.surface, surface) && rangeOf(l.surface).overlaps(range); });
    const bool shared =
        std::any_of(r.handedOut.begin(), r.handedOut.end(), [&](const Range &v) { return v.overlaps(range); });
    if (!r.putOff || shared) {
        r.runWhere([&](const List &l) { return sameSurface(l.surface, surface); });
        record.draw(surface, record);
        return;
    }
    List &list = r.listOf(surface);
    if (covers) list.clear(); // what was listed would be drawn over unseen
    list.add(record);
    r.anyListed = true;
}

void fill(const Surface &surface, std::uint32_t color) {
    Record fill;
    fill.draw = drawFill;
    fill.args[0] = color;
    record(surface, fill, true);
}

void settle(const void *from, std::size_t bytes) {
    const Range range = rangeOf(from, bytes);
    registry().runWhere([&](const List &l) { return rangeOf(l.surface).overlaps(range); });
}

void settleAll() {
    registry().runWhere([](const List &) { return true; });
}

void handedOut(const void *vram, std::size_t bytes) {
    Registry &r = registry();
    const Range range = rangeOf(vram, bytes);
    r.runWhere([&](const List &l) { return rangeOf(l.surface).overlaps(range); });
    if (std::none_of(r.handedOut.begin(), r.handedOut.end(), [&](const Range &v) { return v.contains(range); }))
        r.handedOut.push_back(range);
}

void forget(const void *vram, std::size_t bytes) {
    Registry &r = registry();
    const Range range = rangeOf(vram, bytes);
    r.lists.erase(std::remove_if(r.lists.begin(), r.lists.end(),
                                 [&](const List &l) { return rangeOf(l.surface).overlaps(range); }),
                  r.lists.end());
    r.handedOut.erase(
        std::remove_if(r.handedOut.begin(), r.handedOut.end(), [&](const Range &v) { return v.overlaps(range); }),
        r.handedOut.end());
    r.anyListed = std::any_of(r.lists.begin(), r.lists.end(), [](const List &l) { return !l.empty(); });
}

void putOff(bool on) {
    if (!on) settleAll();
    registry().putOff = on;
}

// The display runs, hands out and forgets video memory through these.
namespace {
const video_memory::Debts kVideoMemoryDebts{settle, handedOut, forget, putOff};
[[maybe_unused]] const bool answersTheDisplay = (video_memory::debts = &kVideoMemoryDebts, true);
} // namespace

} // namespace hh::libs::lists
