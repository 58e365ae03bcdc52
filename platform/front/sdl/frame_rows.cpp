// Which rows of a frame changed.
#include "frame_rows.hpp"

#include <algorithm>
#include <cstring>

namespace hh {

RowSpan RowSpan::joined(RowSpan other) const {
    // An empty span must not reach the min and max: {0, 0} joined with {40, 50} would otherwise
    // grow to {0, 50}.
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(from, other.from), std::max(to, other.to)};
}

RowSpan differingRows(const std::uint32_t *before, const std::uint32_t *after, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    auto differs = [&](int y) {
        std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        return std::memcmp(before + at, after + at, rowBytes) != 0;
    };
    int from = 0;
    while (from < height && !differs(from)) from++;
    if (from == height) return {};
    // Needs no lower bound, since row from is known to differ and stops the loop. If only rows 3
    // and 7 differ, the result is {3, 8}.
    int to = height;
    while (!differs(to - 1)) to--;
    return {from, to};
}

} // namespace hh
