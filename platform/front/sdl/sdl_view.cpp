#include "sdl_view.hpp"

#include "../../host/frontend.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hh {

namespace {

constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;
constexpr Uint64 kRestMs = 500; // a size or place this still is reported

} // namespace

namespace {

// Where a picture of pw x ph goes in an output of w x h, as screenPlace
// places the screen.
SDL_Rect place(int w, int h, int pw, int ph, Scaling scaling) {
    int scale = std::min(w / pw, h / ph);
    if (scaling == Scaling::Integer && scale >= 1)
        return {(w - pw * scale) / 2, (h - ph * scale) / 2, pw * scale, ph * scale};
    // The whole height, or the whole width when the output is narrower.
    int dw = w, dh = h;
    if (static_cast<long>(w) * ph > static_cast<long>(h) * pw)
        dw = static_cast<int>(std::lround(static_cast<double>(h) * pw / ph));
    else
        dh = static_cast<int>(std::lround(static_cast<double>(w) * ph / pw));
    return {(w - dw) / 2, (h - dh) / 2, dw, dh};
}

} // namespace

SDL_Rect screenPlace(int w, int h, Scaling scaling) { return place(w, h, kWidth, kHeight, scaling); }

ScreenAndLine screenPlaceWithLine(int w, int h, Scaling scaling, int lineHeight) {
    SDL_Rect screen = screenPlace(w, h, scaling);
    if (lineHeight <= 0) return {screen, {}};
    const int below = screen.y + screen.h;
    const int line = static_cast<int>(std::lround(static_cast<double>(screen.h) * lineHeight / kHeight));
    if (h - below >= line) return {screen, {screen.x, below, screen.w, line}};
    // Both as one picture: the screen on top, the line under it.
    SDL_Rect both = place(w, h, kWidth, kHeight + lineHeight, scaling);
    const int screenHeight =
        static_cast<int>(std::lround(static_cast<double>(both.h) * kHeight / (kHeight + lineHeight)));
    return {{both.x, both.y, both.w, screenHeight}, {both.x, both.y + screenHeight, both.w, both.h - screenHeight}};
}

void WindowView::createArguments(int *x, int *y, int *w, int *h, Uint32 *flags) const {
    *w = std::max(settings_.width, WindowSettings::kMinWidth);
    *h = std::max(settings_.height, WindowSettings::kMinHeight);
    *x = *y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    if (settings_.x && settings_.y) {
        // On a display that is still there: a corner of the title's height.
        SDL_Rect corner{*settings_.x, *settings_.y, 64, 32};
        for (int d = 0; d < SDL_GetNumVideoDisplays(); d++) {
            SDL_Rect bounds, common;
            if (SDL_GetDisplayBounds(d, &bounds) == 0 && SDL_IntersectRect(&corner, &bounds, &common)) {
                *x = *settings_.x;
                *y = *settings_.y;
                break;
            }
        }
    }
    *flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
             (settings_.fullscreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
}

void WindowView::attach(SDL_Window *window) {
    window_ = window;
    // A hint to the window manager, which the desktop may ignore: windowEvent
    // holds it too.
    SDL_SetWindowMinimumSize(window, WindowSettings::kMinWidth, WindowSettings::kMinHeight);
}

void WindowView::windowEvent(const SDL_WindowEvent &e) {
    if (e.event != SDL_WINDOWEVENT_SIZE_CHANGED && e.event != SDL_WINDOWEVENT_RESIZED &&
        e.event != SDL_WINDOWEVENT_MOVED)
        return;
    if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w < WindowSettings::kMinWidth || h < WindowSettings::kMinHeight) {
        w = std::max(w, WindowSettings::kMinWidth);
        h = std::max(h, WindowSettings::kMinHeight);
        SDL_SetWindowSize(window_, w, h);
    }
    SDL_GetWindowPosition(window_, &x, &y);
    WindowSettings now = settings_;
    now.width = w;
    now.height = h;
    now.x = x;
    now.y = y;
    if (now == settings_) return;
    settings_ = now;
    if (!settled_) return;
    pending_ = true;
    changedAt_ = SDL_GetTicks64();
}

void WindowView::settle() {
    settled_ = true;
    if (pending_ && SDL_GetTicks64() - changedAt_ >= kRestMs) report();
}

void WindowView::flush() {
    if (pending_) report();
}

void WindowView::toggleFullscreen() {
    bool leaving = settings_.fullscreen;
    if (SDL_SetWindowFullscreen(window_, leaving ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::fprintf(stderr, "handheld: switching the window %s fullscreen failed: %s; it stays as it is\n",
                     leaving ? "out of" : "to", SDL_GetError());
        return;
    }
    settings_.fullscreen = !leaving;
    // Without a window manager to restore it, the window keeps the desktop's
    // size: it gets its own back.
    if (leaving) {
        SDL_SetWindowSize(window_, settings_.width, settings_.height);
        if (settings_.x && settings_.y) SDL_SetWindowPosition(window_, *settings_.x, *settings_.y);
    }
    report();
}

void WindowView::setVolume(int volume) {
    volume = std::clamp(volume, 0, 100);
    if (volume == settings_.volume) return;
    settings_.volume = volume;
    report();
}

void WindowView::report() {
    pending_ = false;
    if (changed_) changed_(settings_);
}

} // namespace hh
