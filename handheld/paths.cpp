/*
 * Locates the read-only image and the user's folders by trying candidates in order and taking the
 * first that fits. The environment comes first, then a fallback under the home folder, so each
 * function returns a path even on a bare environment. Only findImage and screenshotDir look at the
 * disk. Nothing is created here; writers make the folders themselves.
 */
#include "paths.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hh {

namespace {

// An XDG variable counts only when it holds an absolute path.
fs::path absoluteEnv(const char *name) {
    const char *v = std::getenv(name);
    return v && v[0] == '/' ? fs::path(v) : fs::path();
}

fs::path home() {
    // An unset or empty HOME gives /tmp, so the paths built on it stay absolute.
    const char *h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::path("/tmp");
}

// XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs.
fs::path picturesFromUserDirs() {
    fs::path config = absoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) config = home() / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line, key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        // The prefix test comes first, so back() is never called on an empty line.
        if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
        std::string v = line.substr(key.size(), line.size() - key.size() - 1);
        // With HOME=/home/user, "$HOME/Pictures" gives /home/user followed by /Pictures; substr(5)
        // drops just the five characters of $HOME.
        if (v.rfind("$HOME", 0) == 0) return home().string() + v.substr(5);
        if (!v.empty() && v[0] == '/') return v;
    }
    return {};
}

} // namespace

Image findImage() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = exe.parent_path() / VIGILO_INSTALLED_IMAGE;
        // The ms0 folder alone decides between the installed image and the build tree's; flash0 is
        // then taken from the same place.
        if (fs::is_directory(installed / "ms0", ec))
            return {fs::weakly_canonical(installed / "ms0", ec), fs::weakly_canonical(installed / "flash0", ec)};
    }
    return {VIGILO_IMAGE_MS0, VIGILO_IMAGE_FLASH0};
}

fs::path userDataDir() {
    fs::path data = absoluteEnv("XDG_DATA_HOME");
    if (data.empty()) data = home() / ".local/share";
    return data / "vigilo";
}

fs::path userStateDir() {
    fs::path state = absoluteEnv("XDG_STATE_HOME");
    if (state.empty()) state = home() / ".local/state";
    return state / "vigilo";
}

fs::path settingsPath() {
    fs::path config = absoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) config = home() / ".config";
    return config / "vigilo" / "settings.ini";
}

fs::path screenshotDir() {
    std::error_code ec;
    for (const fs::path &pictures : {absoluteEnv("XDG_PICTURES_DIR"), picturesFromUserDirs()})
        if (!pictures.empty() && fs::is_directory(pictures, ec)) return pictures / "vigilo";
    return userDataDir() / "screenshots";
}

} // namespace hh
