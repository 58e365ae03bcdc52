// The display's picture number: it changes when the shown picture does, and
// only then, whatever a program writes that the screen does not show; with it
// the rows that changed, and the picture converted in those rows alone.
#include "devices/display.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using hh::Display;

std::uint32_t *word(Display &d, std::size_t offsetBytes) {
    return reinterpret_cast<std::uint32_t *>(d.vram + offsetBytes);
}

TEST(Display, PictureNumberChangesOnlyWithWhatTheScreenShows) {
    Display d;
    const std::size_t second = 512 * 272 * 4; // a second 32-bit buffer after the first
    struct Step {
        const char *what;
        std::function<void(Display &)> change;
        bool changes;
    };
    const Step steps[] = {
        {"the first look", [](Display &) {}, true},
        {"nothing written", [](Display &) {}, false},
        {"a pixel rewritten with its own value", [](Display &x) { *word(x, 4 * (512 * 100 + 200)) = 0; }, false},
        {"a shown pixel changed", [](Display &x) { *word(x, 4 * (512 * 100 + 200)) = 0xff0000ffu; }, true},
        {"the last shown pixel changed", [](Display &x) { *word(x, 4 * (512 * 271 + 479)) = 1; }, true},
        {"a pixel beyond the shown width", [](Display &x) { *word(x, 4 * (512 * 50 + 480)) = 7; }, false},
        {"the other buffer drawn", [&](Display &x) { *word(x, second + 4 * 10) = 0xffffffffu; }, false},
        {"the same picture in the other buffer",
         [&](Display &x) {
             std::memcpy(x.vram + second, x.vram, second);
             x.shown = Display::Buffer{x.vram + second, 512, 3};
         },
         false},
        {"another format over the same bytes", [](Display &x) { x.shown.format = 1; }, true},
        {"a 16-bit pixel changed", [&](Display &x) { x.vram[second + 2 * (512 * 3 + 3)] ^= 0x1f; }, true},
        {"no buffer shown", [](Display &x) { x.shown = Display::Buffer{}; }, true},
        {"still none", [](Display &) {}, false},
        {"the first buffer again",
         [](Display &x) {
             x.shown = Display::Buffer{x.vram, 512, 3};
         },
         true},
        {"after a reset, the same buffer again",
         [](Display &x) {
             x.reset();
             x.shown = Display::Buffer{x.vram, 512, 3};
         },
         true},
    };
    // A picture kept by converting the changed rows of each new one, which
    // must always be the picture converted whole.
    std::vector<std::uint32_t> kept(Display::kWidth * Display::kHeight, 0x12345678u);
    std::vector<std::uint32_t> whole(kept.size());
    d.shown = Display::Buffer{d.vram, 512, 3};
    std::uint64_t before = 0;
    for (const Step &s : steps) {
        s.change(d);
        std::uint64_t now = d.pictureGeneration();
        EXPECT_EQ(now != before, s.changes) << s.what;
        EXPECT_NE(now, 0u) << s.what;
        if (now != before) {
            EXPECT_LT(d.changedFrom(), d.changedTo()) << s.what;
            d.toPixels(kept.data(), d.changedFrom(), d.changedTo());
        }
        d.toPixels(whole.data());
        EXPECT_TRUE(kept == whole) << s.what;
        before = now;
    }
}

} // namespace
