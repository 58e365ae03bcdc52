// Where the launcher finds the staged image and keeps the user's files.
#pragma once
#include <filesystem>

namespace hh {

struct Image {
    std::filesystem::path ms0, flash0;
};

// The staged image: <prefix>/<libdir>/vigilo beside an installed handheld, else
// the build tree's image it was built with.
Image findImage();

// The user's data folder for the handheld: $XDG_DATA_HOME/vigilo, or
// ~/.local/share/vigilo.
std::filesystem::path userDataDir();

// The user's state folder for the handheld: $XDG_STATE_HOME/vigilo, or
// ~/.local/state/vigilo (the alarm kept while the window is closed).
std::filesystem::path userStateDir();

// The window's settings file: $XDG_CONFIG_HOME/vigilo/settings.ini, or
// ~/.config/vigilo/settings.ini.
std::filesystem::path settingsPath();

// Where F12 screenshots go: the pictures folder's vigilo/ ($XDG_PICTURES_DIR,
// or its entry in ~/.config/user-dirs.dirs), else userDataDir()/screenshots.
std::filesystem::path screenshotDir();

} // namespace hh
