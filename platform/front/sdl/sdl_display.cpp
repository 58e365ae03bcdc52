// SDL's video for the window: asked for the displays the environment names,
// given a moment to answer, and refused when it would draw off screen.
#include "sdl_display.hpp"

#include "sdl_frontend.hpp"
#include "window_gone.hpp"

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <strings.h>
#include <thread>

namespace hh {

namespace {

// SDL's video drivers that show nothing on any screen.
constexpr const char *kDrawsNowhere[] = {"offscreen", "dummy", "evdev"};

bool named(const char *value) { return value && *value; }

// "DISPLAY=:0, WAYLAND_DISPLAY unset", for the messages.
std::string displayVariables(const char *display, const char *wayland) {
    auto one = [](const char *name, const char *value) {
        return std::string(name) + (named(value) ? std::string("=") + value : std::string(" unset"));
    };
    return one("DISPLAY", display) + ", " + one("WAYLAND_DISPLAY", wayland);
}

} // namespace

std::string displayDrivers(const std::vector<std::string> &sdlDrivers, const char *display, const char *wayland) {
    std::string list;
    for (const std::string &driver : sdlDrivers)
        if ((driver == "x11" && named(display)) || (driver == "wayland" && named(wayland)))
            list += (list.empty() ? "" : ",") + driver;
    return list;
}

std::string refusedVideoDriver(const std::string &chosen, const char *requested) {
    bool nowhere = std::any_of(std::begin(kDrawsNowhere), std::end(kDrawsNowhere),
                               [&](const char *d) { return strcasecmp(d, chosen.c_str()) == 0; });
    if (!nowhere) return "";
    // SDL takes a comma-separated list of names, compared without case.
    std::string names = requested ? requested : "";
    for (std::size_t start = 0; start <= names.size();) {
        std::size_t end = std::min(names.find(',', start), names.size());
        if (strcasecmp(names.substr(start, end - start).c_str(), chosen.c_str()) == 0) return "";
        start = end + 1;
    }
    return "SDL chose its \"" + chosen + "\" video driver, which shows no window (set SDL_VIDEODRIVER=" + chosen +
           " to run with it on purpose)";
}

void startSdlVideo(const std::string &appId) {
    if (!appId.empty()) {
        // SDL reads the window's class and app id from these (newer versions
        // as hints of the same names); a user's own setting stays.
        setenv("SDL_VIDEO_X11_WMCLASS", appId.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId.c_str(), 0);
        setenv("SDL_APP_ID", appId.c_str(), 0);
    }
    const char *display = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *requested = std::getenv("SDL_VIDEODRIVER");
    if (!named(requested)) {
        requested = nullptr;
        std::vector<std::string> drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) drivers.emplace_back(SDL_GetVideoDriver(i));
        std::string list = displayDrivers(drivers, display, wayland);
        if (list.empty()) throw SdlNoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, list.c_str(), SDL_HINT_OVERRIDE);
    }
    // Each attempt connects afresh, so a display still starting up (or an X
    // server resetting after its last client left) is waited for.
    ignoreErrorsOfGoneWindows();
    auto deadline = std::chrono::steady_clock::now() + kDisplayWait;
    while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw SdlNoDisplay(std::string("no display answered within ") +
                               std::to_string(kDisplayWait.count() / 1000) + " s (" +
                               displayVariables(display, wayland) + (requested ? ", SDL_VIDEODRIVER=" : "") +
                               (requested ? requested : "") + "; SDL: " + SDL_GetError() + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string chosen = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    std::string refused = refusedVideoDriver(chosen, requested);
    if (!refused.empty()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw SdlNoDisplay(refused + "; " + displayVariables(display, wayland));
    }
    closeWhenWindowGone();
}

bool setWindowIcon(SDL_Window *window, const std::vector<unsigned char> &png, std::string *why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        if (why) *why = image.message;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        if (why) *why = image.message;
        png_image_free(&image);
        return false;
    }
    int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        if (why) *why = SDL_GetError();
        return false;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
    return true;
}

} // namespace hh
