// Which rows of a frame changed, for the window's uploads and redraws.
#include "../frame_rows.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace hh {
namespace {

// Each case flips pixels in a copy of one frame and expects a half-open span of rows: changes at
// (1, 1) and (3, 4) give {1, 5}, with the unchanged rows 2 and 3 inside it.
TEST(FrameRows, TheSpanRunsFromTheFirstToTheLastRowThatDiffers) {
    constexpr int W = 5, H = 6;
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> changed; // (x, y) of pixels changed
        RowSpan rows;
    };
    const Case cases[] = {
        {"nothing", {}, {0, 0}},
        {"the first pixel", {{0, 0}}, {0, 1}},
        {"the last pixel", {{W - 1, H - 1}}, {H - 1, H}},
        {"the end of a row", {{W - 1, 2}}, {2, 3}},
        {"two rows apart", {{1, 1}, {3, 4}}, {1, 5}},
        {"every row", {{2, 0}, {2, H - 1}}, {0, H}},
    };
    const std::vector<std::uint32_t> before(W * H, 0xff102030u);
    for (const Case &c : cases) {
        std::vector<std::uint32_t> after = before;
        // One flipped low bit must be enough to count as a difference. Listing the same pixel
        // twice in a case would flip it back.
        for (auto [x, y] : c.changed) after[y * W + x] ^= 0x00000001u;
        RowSpan rows = differingRows(before.data(), after.data(), W, H);
        EXPECT_EQ(rows.from, c.rows.from) << c.what;
        EXPECT_EQ(rows.to, c.rows.to) << c.what;
        EXPECT_EQ(rows.empty(), c.changed.empty()) << c.what;
    }
}

// An empty span must add nothing: {0, 0} with {3, 5} stays {3, 5}, where a plain minimum of the
// starts would give {0, 5}.
TEST(FrameRows, JoinedSpansHoldBoth) {
    struct Case {
        RowSpan a, b, joined;
    };
    // The empty and the disjoint pairs come in both orders, since the result must not depend on
    // which span is joined to which.
    const Case cases[] = {
        {{0, 0}, {3, 5}, {3, 5}}, {{3, 5}, {0, 0}, {3, 5}}, {{3, 5}, {8, 9}, {3, 9}},
        {{8, 9}, {3, 5}, {3, 9}}, {{2, 7}, {3, 4}, {2, 7}},
    };
    for (const Case &c : cases) {
        RowSpan j = c.a.joined(c.b);
        EXPECT_EQ(j.from, c.joined.from) << c.a.from << "-" << c.a.to << " with " << c.b.from << "-" << c.b.to;
        EXPECT_EQ(j.to, c.joined.to) << c.a.from << "-" << c.a.to << " with " << c.b.from << "-" << c.b.to;
    }
}

} // namespace
} // namespace hh
