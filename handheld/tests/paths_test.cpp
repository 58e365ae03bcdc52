// Where the launcher keeps the user's files: the XDG folders.
#include "paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Environment variables are set row by row, and the folders that the hh path functions then give
// are compared with the expected ones. HOME is a temporary folder with its own user-dirs.dirs, so
// the real user's files play no part. All four variables are set for each row, because the
// environment belongs to the whole process and a value from the row before would otherwise stay.
struct Env {
    const char *home, *data, *config, *pictures; // null: unset
};

void set(const char *name, const char *value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

TEST(LaunchPaths, DataAndScreenshotFoldersFollowTheXdgVariables) {
    char tmpl[] = "/tmp/vigilo-paths-test-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    fs::create_directories(root / "home/Bilder");
    fs::create_directories(root / "home/.config");
    fs::create_directories(root / "pics");
    // The unnamed stream is closed at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(root / "home/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    std::string home = (root / "home").string(), pics = (root / "pics").string();
    // A relative path counts as unset, and a picture folder that does not exist is passed over for
    // the one in user-dirs.dirs. With the config folder at /nowhere that file is not found, and
    // screenshots go below the data folder.
    struct Case {
        Env env;
        std::string data, shots, settings;
    } cases[] = {
        {{home.c_str(), nullptr, nullptr, nullptr},
         home + "/.local/share/vigilo",
         home + "/Bilder/vigilo",
         home + "/.config/vigilo/settings.ini"},
        {{home.c_str(), "/data", nullptr, pics.c_str()},
         "/data/vigilo",
         pics + "/vigilo",
         home + "/.config/vigilo/settings.ini"},
        {{home.c_str(), "relative/data", "/nowhere", nullptr},
         home + "/.local/share/vigilo",
         home + "/.local/share/vigilo/screenshots",
         "/nowhere/vigilo/settings.ini"},
        {{home.c_str(), nullptr, "relative/config", "/no/such/pictures"},
         home + "/.local/share/vigilo",
         home + "/Bilder/vigilo",
         home + "/.config/vigilo/settings.ini"},
    };
    for (const Case &c : cases) {
        set("HOME", c.env.home);
        set("XDG_DATA_HOME", c.env.data);
        set("XDG_CONFIG_HOME", c.env.config);
        set("XDG_PICTURES_DIR", c.env.pictures);
        EXPECT_EQ(hh::userDataDir(), c.data);
        EXPECT_EQ(hh::screenshotDir(), c.shots);
        EXPECT_EQ(hh::settingsPath(), c.settings);
    }
    fs::remove_all(root);
}

} // namespace
