// SDL's video for the window: asked for the displays the environment names,
// given a moment to answer, and refused when it would draw off screen.
#include "sdl_display.hpp"

#include "sdl_frontend.hpp"
#include "window_gone.hpp"

#include "../../host/crash_signals.hpp"

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>
#include <unistd.h>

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

// A crash inside SDL's video start ends the process with this said first.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
char gVideoCrash[2][768]; // what comes before and after the signal's name

extern "C" void onVideoCrash(int sig) {
    const char *what = crashSignalName(sig);
    for (const char *text :
         {static_cast<const char *>(gVideoCrash[0]), what, static_cast<const char *>(gVideoCrash[1])}) {
        [[maybe_unused]] auto n = write(2, text, std::strlen(text));
    }
    _exit(2); // the launcher's status for a window that cannot be set up
}

// Catches a crash while it lives, saying the message made from drivers (the
// drivers SDL tries) and the display variables; the handlers there were
// before come back at its end.
class VideoCrashCatch {
public:
    VideoCrashCatch(const std::string &drivers, const std::string &display) {
        std::snprintf(gVideoCrash[0], sizeof gVideoCrash[0], "handheld: SDL crashed with ");
        std::snprintf(gVideoCrash[1], sizeof gVideoCrash[1],
                      " while starting its video for the window (video driver %s; %s): the display server offers "
                      "something SDL does not cope with. Under Wayland try SDL's X11 driver through XWayland:\n"
                      "  SDL_VIDEODRIVER=x11 %s\n"
                      "or run without a window: %s --headless --virtual --until 60\n",
                      drivers.c_str(), display.c_str(), program_invocation_short_name, program_invocation_short_name);
        struct sigaction sa {};
        sa.sa_handler = onVideoCrash;
        sigemptyset(&sa.sa_mask);
        for (std::size_t i = 0; i < std::size(kCrashSignals); i++) sigaction(kCrashSignals[i], &sa, &before_[i]);
    }
    ~VideoCrashCatch() {
        for (std::size_t i = 0; i < std::size(kCrashSignals); i++) sigaction(kCrashSignals[i], &before_[i], nullptr);
    }
    VideoCrashCatch(const VideoCrashCatch &) = delete;
    VideoCrashCatch &operator=(const VideoCrashCatch &) = delete;

private:
    struct sigaction before_[std::size(kCrashSignals)]{};
};

int startSdlVideoSubsystem() { return SDL_InitSubSystem(SDL_INIT_VIDEO); }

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

void startSdlVideo(const std::string &appId, int (*startVideo)()) {
    if (!startVideo) startVideo = startSdlVideoSubsystem;
    if (!appId.empty()) {
        // SDL reads the window's class and app id from these (newer versions
        // as hints of the same names); a user's own setting stays.
        setenv("SDL_VIDEO_X11_WMCLASS", appId.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId.c_str(), 0);
        setenv("SDL_APP_ID", appId.c_str(), 0);
    }
    const char *display = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *requested = std::getenv("SDL_VIDEODRIVER");
    std::string tried = named(requested) ? requested : "";
    if (!named(requested)) {
        requested = nullptr;
        std::vector<std::string> drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) drivers.emplace_back(SDL_GetVideoDriver(i));
        tried = displayDrivers(drivers, display, wayland);
        if (tried.empty()) throw SdlNoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, tried.c_str(), SDL_HINT_OVERRIDE);
    }
    // Each attempt connects afresh, so a display still starting up (or an X
    // server resetting after its last client left) is waited for.
    ignoreErrorsOfGoneWindows();
    auto deadline = std::chrono::steady_clock::now() + kDisplayWait;
    for (;;) {
        {
            VideoCrashCatch crash(tried, displayVariables(display, wayland));
            if (startVideo() == 0) break;
        }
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
