// The window's keys and the game controller's buttons, and what each does.
// Keys are bound by their place on the keyboard (SDL_Scancode), named as on a
// US keyboard, so that every layout has them in the same place; the settings
// file's [keys] lines change them.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hh {

// What a key or a controller button does besides holding a button.
enum class Control { Button, Home, Power, Screenshot, Fullscreen, VolumeDown, VolumeUp };

struct KeyBinding {
    SDL_Scancode key;
    Control does;
    std::uint32_t button; // for a Button
};

struct PadBinding {
    SDL_GameControllerButton pad;
    const char *label;
    Control does;
    std::uint32_t button;
};
std::span<const PadBinding> padBindings();

class KeyMap {
public:
    KeyMap(); // the default keys

    // Gives a control (a button's name, HOME, POWER, SCREENSHOT, FULLSCREEN,
    // VOLUME_DOWN or VOLUME_UP) the keys listed ("Return, Keypad Enter"),
    // in place of its own; a key listed leaves the control it had. Returns
    // why not, changing nothing, or empty.
    std::string bind(const std::string &control, const std::string &keys);

    const KeyBinding *find(SDL_Scancode key) const;
    // The first key's name for a control ("" when it has none).
    std::string keyFor(Control does, std::uint32_t button = 0) const;
    // The keys and the controller, a line each, for --help.
    std::string help() const;

private:
    std::vector<KeyBinding> keys_;
};

} // namespace hh
