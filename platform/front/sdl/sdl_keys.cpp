/*
 * Maps keyboard keys and game controller buttons to the handheld's buttons and to the window's own
 * controls, such as volume and fullscreen. A KeyMap starts as a copy of the default key table, and
 * bind() then replaces one control's keys at a time, so the order of the calls matters: a later
 * one takes keys from an earlier one. Lookups and the help text walk the same ordered list, which
 * makes its order visible to the user. The controller's table is fixed and bind() does not touch
 * it.
 */
#include "sdl_keys.hpp"

#include "../../host/buttons.hpp"

#include <algorithm>
#include <cstdio>

namespace hh {

namespace {

// The order counts: help() prints it, and keyFor() names a control's first key, so Return stands
// before Keypad Enter for PSP_CTRL_START. The last field is 0 where the control is not a button.
constexpr KeyBinding kDefaultKeys[] = {
    {SDL_SCANCODE_UP, Control::Button, PSP_CTRL_UP},
    {SDL_SCANCODE_DOWN, Control::Button, PSP_CTRL_DOWN},
    {SDL_SCANCODE_LEFT, Control::Button, PSP_CTRL_LEFT},
    {SDL_SCANCODE_RIGHT, Control::Button, PSP_CTRL_RIGHT},
    {SDL_SCANCODE_X, Control::Button, PSP_CTRL_CROSS},
    {SDL_SCANCODE_C, Control::Button, PSP_CTRL_CIRCLE},
    {SDL_SCANCODE_Z, Control::Button, PSP_CTRL_SQUARE},
    {SDL_SCANCODE_S, Control::Button, PSP_CTRL_TRIANGLE},
    {SDL_SCANCODE_Q, Control::Button, PSP_CTRL_LTRIGGER},
    {SDL_SCANCODE_W, Control::Button, PSP_CTRL_RTRIGGER},
    {SDL_SCANCODE_RETURN, Control::Button, PSP_CTRL_START},
    {SDL_SCANCODE_KP_ENTER, Control::Button, PSP_CTRL_START},
    {SDL_SCANCODE_BACKSPACE, Control::Button, PSP_CTRL_SELECT},
    {SDL_SCANCODE_ESCAPE, Control::Home, 0},
    {SDL_SCANCODE_P, Control::Power, 0},
    {SDL_SCANCODE_F12, Control::Screenshot, 0},
    {SDL_SCANCODE_F11, Control::Fullscreen, 0},
    {SDL_SCANCODE_MINUS, Control::VolumeDown, 0},
    {SDL_SCANCODE_KP_MINUS, Control::VolumeDown, 0},
    {SDL_SCANCODE_EQUALS, Control::VolumeUp, 0},
    {SDL_SCANCODE_KP_PLUS, Control::VolumeUp, 0},
};

// The game controller's buttons; its left stick is the D-pad too.
constexpr PadBinding kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, "A", Control::Button, PSP_CTRL_CROSS},
    {SDL_CONTROLLER_BUTTON_B, "B", Control::Button, PSP_CTRL_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, "X", Control::Button, PSP_CTRL_SQUARE},
    {SDL_CONTROLLER_BUTTON_Y, "Y", Control::Button, PSP_CTRL_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Left shoulder", Control::Button, PSP_CTRL_LTRIGGER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Right shoulder", Control::Button, PSP_CTRL_RTRIGGER},
    {SDL_CONTROLLER_BUTTON_START, "Start", Control::Button, PSP_CTRL_START},
    {SDL_CONTROLLER_BUTTON_BACK, "Back", Control::Button, PSP_CTRL_SELECT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, "D-pad up", Control::Button, PSP_CTRL_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "D-pad down", Control::Button, PSP_CTRL_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "D-pad left", Control::Button, PSP_CTRL_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "D-pad right", Control::Button, PSP_CTRL_RIGHT},
    {SDL_CONTROLLER_BUTTON_GUIDE, "Guide", Control::Home, 0},
};

// The controls the settings file names besides the buttons.
struct Named {
    const char *name;
    Control does;
};
constexpr Named kControlNames[] = {
    {"HOME", Control::Home},
    {"POWER", Control::Power},
    {"SCREENSHOT", Control::Screenshot},
    {"FULLSCREEN", Control::Fullscreen},
    {"VOLUME_DOWN", Control::VolumeDown},
    {"VOLUME_UP", Control::VolumeUp},
};

// Blanks inside the name stay, so " Keypad Enter " gives "Keypad Enter"; empty or all-blank text
// gives an empty string.
std::string trim(const std::string &s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string describe(Control does, std::uint32_t button) {
    switch (does) {
    case Control::Button: return std::string(buttonName(button));
    case Control::Home: return "HOME (asks the program to quit)";
    case Control::Power: return "power switch (sleep, wake up, switch on)";
    case Control::Screenshot: return "screenshot (PNG)";
    case Control::Fullscreen: return "fullscreen on and off (Alt+Return too)";
    case Control::VolumeDown: return "volume down (10 %)";
    case Control::VolumeUp: return "volume up (10 %)";
    }
    return {};
}

// Pads the label to 16 columns so the descriptions line up; a longer label is not cut but pushes
// its description right.
std::string helpLine(const std::string &label, const std::string &what) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "  %-16s %s\n", label.c_str(), what.c_str());
    return buf;
}

// The button only tells bindings apart when the control is Control::Button; for the others it is
// ignored.
bool same(const KeyBinding &a, Control does, std::uint32_t button) {
    return a.does == does && (does != Control::Button || a.button == button);
}

} // namespace

std::span<const PadBinding> padBindings() { return kPadButtons; }

// Copies the table, so that bind() changes this map alone.
KeyMap::KeyMap() : keys_(std::begin(kDefaultKeys), std::end(kDefaultKeys)) {}

std::string KeyMap::bind(const std::string &control, const std::string &keys) {
    Control does = Control::Button;
    // Zero means that no button has this name, so the window's own controls are tried next.
    std::uint32_t button = buttonNamed(control);
    if (!button) {
        auto named = std::find_if(std::begin(kControlNames), std::end(kControlNames),
                                  [&](const Named &n) { return control == n.name; });
        if (named == std::end(kControlNames)) {
            std::string known = buttonNameList();
            for (const Named &n : kControlNames) known += std::string(" ") + n.name;
            return "no control is named " + control + " (known: " + known + ")";
        }
        does = named->does;
    }
    std::vector<SDL_Scancode> given;
    // Using <= lets an empty list, or the empty piece after a last comma, run through the loop and
    // be refused: for "X," the second pass starts at 2, the size. Without that comma, from ends at
    // size + 1 and the loop stops.
    for (std::size_t from = 0; from <= keys.size();) {
        std::size_t comma = std::min(keys.find(',', from), keys.size());
        std::string name = trim(keys.substr(from, comma - from));
        SDL_Scancode key = SDL_GetScancodeFromName(name.c_str());
        if (key == SDL_SCANCODE_UNKNOWN)
            return name.empty() ? "a key's name is missing (keys are separated by commas)"
                                : "no key is named \"" + name +
                                      "\" (keys are named as on a US keyboard: X, Return, Keypad Enter, F5, -)";
        // Keys are only gathered here; keys_ stays as it was until all the names are known, so a
        // refused line changes nothing.
        given.push_back(key);
        from = comma + 1;
    }
    // The control's first key's place in the list keeps the help's order.
    auto first = std::find_if(keys_.begin(), keys_.end(), [&](const KeyBinding &k) { return same(k, does, button); });
    std::size_t at = static_cast<std::size_t>(first - keys_.begin());
    // Rebuilds the list without the control's old keys and without other controls' bindings of the
    // given keys. Giving PSP_CTRL_START just X on the default map drops Return, Keypad Enter and
    // X's binding to PSP_CTRL_CROSS, which leaves 21 - 3 + 1 = 19 entries and PSP_CTRL_CROSS
    // without a key.
    std::vector<KeyBinding> kept;
    for (std::size_t i = 0; i < keys_.size(); i++) {
        if (i == at)
            for (SDL_Scancode key : given) kept.push_back({key, does, button});
        const KeyBinding &k = keys_[i];
        if (!same(k, does, button) && std::find(given.begin(), given.end(), k.key) == given.end()) kept.push_back(k);
    }
    // The control had no key left, as when an earlier call took its last one, so there is no place
    // to keep and its keys go at the end.
    if (at == keys_.size())
        for (SDL_Scancode key : given) kept.push_back({key, does, button});
    keys_ = std::move(kept);
    return {};
}

// The pointer leads into keys_, so it must not be kept across a bind() that succeeds, which
// replaces the list. Null means the key is not bound.
const KeyBinding *KeyMap::find(SDL_Scancode key) const {
    for (const KeyBinding &k : keys_)
        if (k.key == key) return &k;
    return nullptr;
}

std::string KeyMap::keyFor(Control does, std::uint32_t button) const {
    for (const KeyBinding &k : keys_)
        if (same(k, does, button)) return SDL_GetScancodeName(k.key);
    return {};
}

std::string KeyMap::help() const {
    std::string help =
        "Keyboard (keys by their place on a US keyboard; on another layout, the key in the same place):\n";
    // One line per key, so a control with two keys is listed twice.
    for (const KeyBinding &k : keys_) help += helpLine(SDL_GetScancodeName(k.key), describe(k.does, k.button));
    help += "Game controller:\n";
    for (const PadBinding &b : kPadButtons) help += helpLine(b.label, describe(b.does, b.button));
    // The stick is not a button and has no entry in kPadButtons, so its line is added by hand.
    return help + helpLine("Left stick", "UP / DOWN / LEFT / RIGHT");
}

} // namespace hh
