// The user's settings file for the window, settings.ini in the user's config
// folder: `key = value` lines in [sections], whole-line comments (# or ;).
//
//   [window]  width, height (at least 480 x 272), x, y, fullscreen (true or
//             false), scaling (fill or integer)
//   [sound]   volume (0 to 100)
//   [keys]    a control's keys: CROSS = X, START = Return, Keypad Enter
//
// It is read at the start; a broken or unknown line is reported on stderr
// (file, line, what is used instead) and the rest is used. When the window's
// settings change, the known lines are edited in place and missing ones
// added; comments, unknown keys and the [keys] section stay as they are.
#pragma once
#include "front/sdl/window_settings.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hh {

// One line of [keys]: the control's name and its keys as written.
struct KeySetting {
    std::string control, keys;
};

// Checks one line of [keys]: empty when the window takes it, else why not.
using KeyCheck = std::function<std::string(const std::string &control, const std::string &keys)>;

struct Settings {
    WindowSettings window;
    std::vector<KeySetting> keys; // those that passed the check, in the file's order
};

class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

    // Reads the file: a missing file gives the defaults. Each problem is one
    // line handed to report (stderr's, in the launcher).
    Settings load(const KeyCheck &checkKeys, const std::function<void(const std::string &)> &report);

    // Writes the window's settings into the file as it was read, through a
    // temporary file beside it that replaces it. False with *error set when
    // it cannot, and always when the file could not be read at load (it
    // would be lost).
    bool save(const WindowSettings &window, std::string *error);

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
    std::vector<std::string> lines_; // the file as read
    bool unreadable_ = false;
};

} // namespace hh
