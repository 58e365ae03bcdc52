#include "window_gone.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace hh {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// SDL's windows by their X11 id, each remembered at its first window event:
// the X error handler needs them, and cannot ask SDL from inside Xlib.
struct Known {
    Uint32 sdlId;
    Window xid;
};
std::mutex gKnownLock;
std::vector<Known> gKnown;
std::vector<Window> gGone; // X11 windows of SDL's destroyed from outside
XErrorHandler gPrevious = nullptr;

bool known(Window xid, Uint32 *sdlId) {
    std::lock_guard<std::mutex> g(gKnownLock);
    auto it = std::find_if(gKnown.begin(), gKnown.end(), [&](const Known &k) { return k.xid == xid; });
    if (it == gKnown.end()) return false;
    if (sdlId) *sdlId = it->sdlId;
    return true;
}

// The X11 window that SDL's window sdlId is now, or 0.
Window windowOf(Uint32 sdlId) {
    SDL_Window *window = SDL_GetWindowFromID(sdlId);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

void remember(Uint32 sdlId) {
    Window xid = windowOf(sdlId);
    if (!xid) return;
    std::lock_guard<std::mutex> g(gKnownLock);
    for (Known &k : gKnown)
        if (k.xid == xid) {
            k.sdlId = sdlId;
            return;
        }
    gKnown.push_back({sdlId, xid});
}

int onXError(Display *display, XErrorEvent *error) {
    if (known(error->resourceid, nullptr)) return 0;
    return gPrevious ? gPrevious(display, error) : 0;
}

int SDLCALL watch(void *, SDL_Event *event) {
    if (event->type == SDL_WINDOWEVENT) remember(event->window.windowID);
    if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_X11) return 0;
    const XEvent &x = event->syswm.msg->msg.x11.event;
    Uint32 id = 0;
    // A window SDL destroyed itself is no longer SDL's by the time this comes:
    // the SDL window is gone, or SDL made a new X11 window for it (as it does
    // for a renderer that needs another kind of window).
    if (x.type != DestroyNotify || !known(x.xdestroywindow.window, &id) || windowOf(id) != x.xdestroywindow.window)
        return 0;
    {
        std::lock_guard<std::mutex> g(gKnownLock);
        gGone.push_back(x.xdestroywindow.window);
    }
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = id;
    SDL_PushEvent(&close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return 0;
}

} // namespace

void ignoreErrorsOfGoneWindows() {
    // Kept for the process: SDL's X11 driver hands errors on to the handler
    // it found at its start, and puts that one back at its end.
    static const bool installed = [] {
        gPrevious = XSetErrorHandler(onXError);
        return true;
    }();
    (void)installed;
}

void closeWhenWindowGone() {
    // SDL's event state and watches end with its events: set them again.
    SDL_DelEventWatch(watch, nullptr);
    SDL_AddEventWatch(watch, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool windowGone(SDL_Window *window) {
    const Window xid = window ? windowOf(SDL_GetWindowID(window)) : 0;
    std::lock_guard<std::mutex> g(gKnownLock);
    return xid && std::find(gGone.begin(), gGone.end(), xid) != gGone.end();
}

void forgetGoneWindow(SDL_Window *window) {
    const Window xid = window ? windowOf(SDL_GetWindowID(window)) : 0;
    std::lock_guard<std::mutex> g(gKnownLock);
    gGone.erase(std::remove(gGone.begin(), gGone.end(), xid), gGone.end());
}

#else

void ignoreErrorsOfGoneWindows() {}
void closeWhenWindowGone() {}
bool windowGone(SDL_Window *) { return false; }
void forgetGoneWindow(SDL_Window *) {}

#endif

} // namespace hh
