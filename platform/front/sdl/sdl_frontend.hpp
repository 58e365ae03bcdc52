// The SDL2 front end: the handheld in a window, with sound, keyboard and game
// controllers. No SDL header leaks from here, so the launcher and tests see
// only the handheld's own types.
#pragma once
#include "../../host/frontend.hpp"
#include "../../host/machine.hpp"
#include "sound_queue.hpp"
#include "window_settings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hh {

// The key map, for the launcher's --help: each key (by its place on a US
// keyboard) and controller button, and the button (by its name in
// host/buttons.hpp) or control it works; the default's, or with the keys
// given in their place (as SdlOptions::keys).
std::string sdlKeyHelp(const std::vector<std::pair<std::string, std::string>> &keys = {});
// The keyboard's key for a button ("Z" for PSP_CTRL_SQUARE), or empty: the
// default's, or with the keys given in their place (as SdlOptions::keys).
std::string sdlKeyFor(std::uint32_t button, const std::vector<std::pair<std::string, std::string>> &keys = {});
// Whether the window takes a line of the settings file's [keys]: a control
// (a button's name, HOME, POWER, SCREENSHOT, FULLSCREEN, VOLUME_DOWN or
// VOLUME_UP) and its keys by their US names, separated by commas ("Return,
// Keypad Enter"). Empty when it does, else why not.
std::string sdlCheckKeys(const std::string &control, const std::string &keys);

// No display to open the window on: what() says why (no display named in
// the environment, none answering there, or SDL drawing off screen).
class SdlNoDisplay : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SdlOptions {
    int scale = 2;                         // initial window size: 480x272 times this
    std::filesystem::path screenshotDir;   // where F12 writes (created if need be); empty: current directory
    bool sound = true;                     // false: no audio device
    std::string title = "Vigilo handheld"; // window title while the device is on
    std::string appId;                     // the window's X11 class and Wayland app id; empty: SDL's
    std::vector<unsigned char> iconPng;    // the window's icon, a PNG file's bytes; empty: none
    // The sound device is closed once the handheld has been off this long.
    std::uint64_t soundRestAfterMs = 10000;
    // Told, besides stderr, where the handheld went when the window hides for
    // an alarm and when an alarm went off late (a desktop notification).
    std::function<void(const std::string &summary, const std::string &body)> tell = {};
    // Asked when the window is closed while an alarm is set: true keeps the
    // alarm (the window hides until it rings), false quits. Unset: a message box.
    std::function<bool(const std::string &question)> askKeepAlarm = {};
    // The window's size, place, fullscreen, scaling and volume; unset: 480 x
    // 272 times scale, centred, at full volume.
    std::optional<WindowSettings> window = {};
    // Keys in place of the defaults: a control and its keys, as sdlCheckKeys
    // takes them; a later line takes a key from an earlier one.
    std::vector<std::pair<std::string, std::string>> keys = {};
    // Told when the person changes the window's settings: fullscreen and the
    // volume at once, a size or place once it rests (and when the window
    // closes).
    std::function<void(const WindowSettings &)> onSettingsChanged = {};
    // Called at once when the window's X server went away, from inside Xlib
    // on the thread whose call found it gone (the machine's), with the
    // display's name (":0"). It should end the process (display_lost.hpp):
    // the SDL call in progress cannot go on safely. If it returns, or unset,
    // the window is not drawn again, that is said on stderr and the run ends.
    std::function<void(const std::string &display)> onDisplayLost = {};
};

class SdlFrontEnd : public FrontEnd {
public:
    // Opens the window (and the sound device, when asked for; while there is
    // none the window says so and tries again, see sdl_sound_device.hpp). Throws
    // std::runtime_error with SDL's reason when the window cannot be opened.
    explicit SdlFrontEnd(SdlOptions options = {});
    ~SdlFrontEnd() override;
    SdlFrontEnd(const SdlFrontEnd &) = delete;
    SdlFrontEnd &operator=(const SdlFrontEnd &) = delete;

    void attach(Machine &machine) override;
    void frame(const FrameInfo &info) override;
    void audio(const std::int16_t *stereo, std::size_t frames) override;
    void audioGap(std::size_t frames) override;
    void poll(Machine &machine) override;
    // With sound asked for (SdlOptions::sound), for the window's whole life:
    // it plays the sound of the present only. So also while it has no device
    // (none at the start, the sound server gone, the device resting with the
    // handheld off): what it is handed then is dropped, and once a device
    // opens again it plays the present, not what the machine caught up on
    // meanwhile. Its frames are those of the present either way.
    bool live() const override;
    void detach(Machine &machine) override;
    // Shows the window again when it was hidden for an alarm. On the thread
    // that runs the machine (Machine::post from another).
    void showAgain();
    // Whether the window is hidden for an alarm.
    bool hidden() const;

    // What the renderer draws now into the window: the last frame scaled and
    // letterboxed, as 0xAABBGGRR words, *width x *height of them.
    std::vector<std::uint32_t> renderedPixels(int *width, int *height);
    std::string windowTitle() const;
    // Frames put into the window's texture, and shown on screen, so far.
    struct Counts {
        std::uint64_t uploads = 0;
        std::uint64_t presents = 0;
    };
    Counts counts() const;
    // Bytes of sound queued for the sound device and not yet played.
    std::size_t queuedAudioBytes() const;
    // What became of the stream on its way to the sound device.
    SoundFed soundFed() const;
    // The window's settings as they stand.
    WindowSettings windowSettings() const;
    // Whether the sound device is open now (closed while the handheld is off).
    bool soundDeviceOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hh
