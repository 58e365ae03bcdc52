// The window's entry in the front-end table: SDL, in a build with it.
#include "frontends.hpp"
#include "paths.hpp"
#include "run.hpp"
#include "settings.hpp"
#include "window_icon.hpp"

#include "front/sdl/sdl_frontend.hpp"

#include <cerrno>
#include <cstdio>

namespace hh {

namespace {

// The window's X11 class and Wayland app id: the desktop entry's name and its
// StartupWMClass, so that the desktop puts the window under its entry.
const char *const kAppId = "vigilo-handheld";

using Keys = std::vector<std::pair<std::string, std::string>>;

// Reads the settings file, saying each problem on stderr; a file that cannot
// be read gives the defaults.
Settings loadSettings(SettingsFile &file, Keys &keys) {
    Settings settings =
        file.load(sdlCheckKeys, [](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    for (const KeySetting &k : settings.keys) keys.emplace_back(k.control, k.keys);
    return settings;
}

// The settings file gives the window its size, place, fullscreen, scaling,
// volume and keys, and is saved when the person changes them in the window.
void useSettings(SdlOptions &options, Keys &keys) {
    auto file = std::make_shared<SettingsFile>(settingsPath());
    options.window = loadSettings(*file, keys).window;
    options.keys = keys;
    options.onSettingsChanged = [file](const WindowSettings &window) {
        if (std::string error; !file->save(window, &error)) std::fprintf(stderr, "handheld: %s\n", error.c_str());
    };
}

// What the window tells the desktop (where it went when it hides for an
// alarm) goes through the desktop front end made beside it, once there is one.
std::unique_ptr<FrontEnd> openWindow(const std::shared_ptr<TellDesktop> &tellDesktop, Keys &keys, std::string &error) {
    try {
        SdlOptions options;
        useSettings(options, keys);
        options.tell = [tellDesktop](const std::string &summary, const std::string &body) {
            if (*tellDesktop) (*tellDesktop)(summary, body);
        };
        options.screenshotDir = screenshotDir();
        options.appId = kAppId;
        options.iconPng = kWindowIconPng;
        // The X server gone is the session's end (the X server often ends
        // before the session's SIGHUP comes): the run stops as on SIGHUP, at
        // once, so that an alarm set is kept.
        options.onDisplayLost = [](const std::string &display) {
            stopAtOnce("the display " + display + " went away (the session ended, or its X server stopped)");
        };
        auto window = std::make_unique<SdlFrontEnd>(options);
        // The run ends before the window goes: nothing is shown after it.
        showAgainOnSignal([shown = window.get()] { shown->showAgain(); });
        return window;
    } catch (const SdlNoDisplay &e) {
        const std::string self = program_invocation_short_name;
        error = std::string("no window can be opened: ") + e.what() +
                ".\nRun without a window instead, for example:\n  " + self +
                " --headless --virtual --until 60 --screenshot 30:vigilo.png\n"
                "or under a virtual display: xvfb-run " +
                self;
    } catch (const std::exception &e) {
        error = std::string(e.what()) + "\nRun without a window instead: " + program_invocation_short_name +
                " --headless --virtual --until 60";
    }
    return nullptr;
}

} // namespace

FrontEndChoice windowFrontEnd() {
    FrontEndChoice c;
    c.name = "window";
    c.about = "a window, with sound, keyboard and game controllers (the default)";
    c.personDriven = true;
    // The keys as this user's window has them: the settings file read as a run reads it.
    c.help = [] {
        SettingsFile file(settingsPath());
        Keys keys;
        loadSettings(file, keys);
        return "Keys in the window:\n" + sdlKeyHelp(keys) +
               "The window's size, place, fullscreen, scaling, volume and keys are kept in " + file.path().string() +
               " (see the manual page, FILES).\n";
    };
    // The desktop is told of the alarm beside the window, naming its keys as
    // the settings file has them; the window tells it through the same. Both
    // go before the run's end.
    auto tellDesktop = std::make_shared<TellDesktop>();
    auto keys = std::make_shared<Keys>();
    c.make = [tellDesktop, keys](const LaunchOptions &, std::string &error) {
        return openWindow(tellDesktop, *keys, error);
    };
    c.besides = [tellDesktop, keys] {
        std::vector<std::unique_ptr<FrontEnd>> all;
        all.push_back(
            desktopFrontEnd([keys](std::uint32_t button) { return sdlKeyFor(button, *keys); }, tellDesktop.get()));
        return all;
    };
    return c;
}

} // namespace hh
