// The X server of SDL's window gone under the handheld: the session's end
// (the X server, or Xwayland, often ends before the session's SIGHUP or
// SIGTERM comes) or a crash. Xlib's own handling prints "X connection to :0
// broken" and ends the process with status 1. Instead the display is marked
// lost and the watch's `ended` is called at once, inside Xlib, on the thread
// whose call found the connection broken: it should end the process itself
// (the launcher keeps the alarm first), since the SDL call in progress cannot
// go on safely over a broken connection (seen: a crash while SDL made its
// window). If it returns, Xlib returns to its caller and the front end never
// calls SDL's video again (on a dead display SDL's X11 driver may wait for
// ever for an event of its window).
#pragma once
#include <functional>
#include <string>

struct SDL_Window;

namespace hh {

class LostDisplayWatch {
public:
    LostDisplayWatch() = default;
    ~LostDisplayWatch(); // the display is no longer watched
    LostDisplayWatch(const LostDisplayWatch &) = delete;
    LostDisplayWatch &operator=(const LostDisplayWatch &) = delete;

    // From now on the X11 display SDL's window is on (nothing when it is not
    // on X11) is watched: its connection broken is not printed and does not
    // end the process, but marks it lost. Again for a window made anew.
    void watch(SDL_Window *window, std::function<void(const std::string &display)> ended = {});
    // Whether the display watched was lost. From any thread.
    bool lost() const;
    // Its name as DISPLAY has it (":0"); empty when none is watched.
    const std::string &name() const { return name_; }

private:
    void *display_ = nullptr;
    std::string name_;
};

} // namespace hh
