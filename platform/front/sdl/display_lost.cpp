#include "display_lost.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace hh {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// The displays watched, each with whether it was lost. Xlib calls the
// handlers on the thread whose call found the connection broken.
struct Watched {
    Display *display;
    bool lost;
    std::function<void(const std::string &)> ended;
    std::string name;
};
std::mutex gLock;
std::vector<Watched> gWatched;
XIOErrorHandler gPrevious = nullptr;

Watched *find(Display *display) {
    auto it = std::find_if(gWatched.begin(), gWatched.end(), [&](const Watched &w) { return w.display == display; });
    return it == gWatched.end() ? nullptr : &*it;
}

// Xlib's first word on a broken connection, for every display of the
// process: a watched one's is not printed (the launcher says what became of
// the run), every other goes on to the handler there was.
int onIOError(Display *display) {
    {
        std::lock_guard<std::mutex> g(gLock);
        if (find(display)) return 0;
    }
    return gPrevious ? gPrevious(display) : 0;
}

// Then, for a watched display, in place of ending the process: it is marked
// lost and its watcher told, who ends the process; if not, Xlib returns to
// the call that found it broken.
void onExit(Display *display, void *) {
    std::function<void(const std::string &)> ended;
    std::string name;
    {
        std::lock_guard<std::mutex> g(gLock);
        Watched *w = find(display);
        if (!w) return;
        w->lost = true;
        ended = w->ended;
        name = w->name;
    }
    if (ended) ended(name);
}

} // namespace

void LostDisplayWatch::watch(SDL_Window *window, std::function<void(const std::string &display)> ended) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display *display = info.info.x11.display;
    // Kept for the process, as the X error handler (window_gone.cpp).
    static const bool installed = [] {
        gPrevious = XSetIOErrorHandler(onIOError);
        return true;
    }();
    (void)installed;
    display_ = display;
    name_ = DisplayString(display);
    {
        std::lock_guard<std::mutex> g(gLock);
        if (Watched *w = find(display))
            w->ended = std::move(ended);
        else
            gWatched.push_back({display, false, std::move(ended), name_});
    }
    XSetIOErrorExitHandler(display, onExit, nullptr);
}

bool LostDisplayWatch::lost() const {
    std::lock_guard<std::mutex> g(gLock);
    const Watched *w = display_ ? find(static_cast<Display *>(display_)) : nullptr;
    return w && w->lost;
}

LostDisplayWatch::~LostDisplayWatch() {
    std::lock_guard<std::mutex> g(gLock);
    gWatched.erase(
        std::remove_if(gWatched.begin(), gWatched.end(), [&](const Watched &w) { return w.display == display_; }),
        gWatched.end());
}

#else

void LostDisplayWatch::watch(SDL_Window *, std::function<void(const std::string &)>) {}
bool LostDisplayWatch::lost() const { return false; }
LostDisplayWatch::~LostDisplayWatch() = default;

#endif

} // namespace hh
