// What the window keeps from one run to the next: its size and place,
// fullscreen, how the screen is scaled, and the sound's volume. The launcher
// reads them from the user's settings file and is told when they change; the
// window knows nothing of files.
#pragma once
#include <optional>

namespace hh {

enum class Scaling {
    Fill,    // as large as the window allows at the screen's aspect, letterboxed
    Integer, // the largest whole multiple of 480 x 272 that fits, letterboxed
};

struct WindowSettings {
    static constexpr int kMinWidth = 480, kMinHeight = 272;
    static constexpr int kMaxSide = 16384;
    int width = 960, height = 544; // the window's size when not fullscreen
    std::optional<int> x, y;       // its place on the desktop; unset: centred
    bool fullscreen = false;       // the desktop's fullscreen
    Scaling scaling = Scaling::Fill;
    int volume = 100; // per cent of the sound's level, 0 to 100

    bool operator==(const WindowSettings &) const = default;
};

} // namespace hh
