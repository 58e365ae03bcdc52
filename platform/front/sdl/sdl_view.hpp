// The window's view of the screen: where the screen goes in the window
// (scaled to fill or by whole multiples, letterboxed), its size and place on
// the desktop, fullscreen and the minimum size, followed from SDL's window
// events and reported as WindowSettings when they change.
#pragma once
#include "window_settings.hpp"

#include <SDL.h>

#include <functional>

namespace hh {

// Where a screen of kScreenWidth x kScreenHeight goes in an output of w x h
// pixels: the largest rectangle at the screen's aspect that fits (Fill), or
// the largest whole multiple that fits (Integer; in a window smaller than the
// screen, as Fill), centred.
SDL_Rect screenPlace(int w, int h, Scaling scaling);

// The screen and a line of lineHeight screen pixels below it (scaled with
// it) in an output of w x h pixels. The line goes in the letterbox's margin
// below the screen when that has room for it; else the screen and the line
// are placed together as the screen alone would be, the screen made smaller
// for it. Nothing of the screen is covered. lineHeight 0: no line.
struct ScreenAndLine {
    SDL_Rect screen;
    SDL_Rect line; // empty without a line
};
ScreenAndLine screenPlaceWithLine(int w, int h, Scaling scaling, int lineHeight);

class WindowView {
public:
    using Changed = std::function<void(const WindowSettings &)>;
    WindowView(const WindowSettings &settings, Changed changed) : settings_(settings), changed_(std::move(changed)) {}

    // SDL_CreateWindow's place, size and flags for the settings: their place
    // when it lies on a display, else centred; fullscreen as they say.
    void createArguments(int *x, int *y, int *w, int *h, Uint32 *flags) const;
    // Follows the window from its creation on (its minimum size set here).
    void attach(SDL_Window *window);

    // A window event: a size or place the person gave (not fullscreen) is
    // kept; a size below the minimum, which a window manager may allow,
    // is put back to the minimum.
    void windowEvent(const SDL_WindowEvent &e);
    // After each batch of events: the first takes what the desktop made of
    // the window as it stands; later changes of size or place are reported
    // once they rest for half a second (a drag gives many).
    void settle();
    // Reports a change not reported yet (the window closes).
    void flush();

    void toggleFullscreen();
    // Sets the volume, 0 to 100, and reports it.
    void setVolume(int volume);

    const WindowSettings &settings() const { return settings_; }

private:
    void report();

    SDL_Window *window_ = nullptr;
    WindowSettings settings_;
    Changed changed_;
    bool settled_ = false;
    bool pending_ = false;
    Uint64 changedAt_ = 0;
};

} // namespace hh
