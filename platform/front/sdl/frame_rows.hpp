// Which rows of a frame changed: the window converts, uploads and redraws only
// those (a small picture change, such as an icon drawn over a screen that
// repaints every frame, then costs the window its rows, not the whole screen).
#pragma once
#include <cstdint>

namespace hh {

// Rows [from, to) of a frame; empty when from >= to.
struct RowSpan {
    int from = 0, to = 0;
    bool empty() const { return from >= to; }
    RowSpan joined(RowSpan other) const; // the least span that holds both
};

// The rows from the first to the last in which two frames of width x height
// words differ; empty when they are the same.
RowSpan differingRows(const std::uint32_t *before, const std::uint32_t *after, int width, int height);

} // namespace hh
