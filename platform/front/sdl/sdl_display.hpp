// The window's place on the desktop: SDL's video started on a display that
// shows it (never silently off screen), the name the desktop knows it by, and
// its icon. Only the SDL front end includes this.
#pragma once
#include <chrono>
#include <string>
#include <vector>

struct SDL_Window;

namespace hh {

// How long the window waits for the display the environment names to answer:
// a display started together with the handheld takes a moment to listen.
constexpr std::chrono::milliseconds kDisplayWait{5000};

// The video drivers to ask SDL for when SDL_VIDEODRIVER names none: those of
// the displays the environment names (x11 for DISPLAY, wayland for
// WAYLAND_DISPLAY), comma-separated in SDL's own order; empty when it names
// none. Left to itself SDL would fall back to drawing off screen.
std::string displayDrivers(const std::vector<std::string> &sdlDrivers, const char *display, const char *wayland);

// Why the window is not on a display with `chosen` as SDL's video driver, or
// "" when it is: the offscreen, dummy and evdev drivers show nothing, and count
// only when SDL_VIDEODRIVER (`requested`, a comma-separated list) names them.
std::string refusedVideoDriver(const std::string &chosen, const char *requested);

// Starts SDL's video subsystem for the window, with appId as its X11 class and
// Wayland app id, and checks the driver SDL chose. Throws SdlNoDisplay. A crash
// inside SDL's start (as with some Wayland compositors) ends the process with
// status 2 and a message naming the display and what to try instead.
// startVideo stands for SDL_InitSubSystem(SDL_INIT_VIDEO) in tests; null: it.
void startSdlVideo(const std::string &appId, int (*startVideo)() = nullptr);

// Sets the window's icon from a PNG file's bytes; false with *why if they
// cannot be read.
bool setWindowIcon(SDL_Window *window, const std::vector<unsigned char> &png, std::string *why);

} // namespace hh
