// The plugin's clock icon as a shape, written independently of the drawing
// code: a 40 x 35 frame three pixels thick, a hand up and a hand right from
// (240, 134), and a 9 x 5 knob above the frame; 492 pixels in all.
#pragma once

namespace plugin_test {

constexpr unsigned kIconGreen = 0xff00ff00u;
constexpr int kIconPixels = 492;

inline bool onIcon(int x, int y) {
    bool inFrameBox = x >= 220 && x <= 259 && y >= 116 && y <= 150;
    bool inFrameHole = x >= 223 && x <= 256 && y >= 119 && y <= 147;
    bool upHand = x == 240 && y >= 121 && y <= 134;
    bool rightHand = x >= 240 && x <= 249 && (y == 134 || y == 135);
    bool knob = x >= 236 && x <= 244 && y >= 111 && y <= 115;
    return (inFrameBox && !inFrameHole) || upHand || rightHand || knob;
}

} // namespace plugin_test
