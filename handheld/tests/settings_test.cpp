// The window's settings file: what each file gives, what is reported of its
// broken lines, and how a save keeps what the user wrote.
#include "settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hh {
namespace {

// A fresh folder for one test's files, removed after it.
struct Folder {
    // The process id keeps test programs running at the same time apart, but two Folders alive in
    // one process would share this path, and the second would wipe the first. So a test holds one
    // at a time.
    fs::path dir = fs::temp_directory_path() / ("settings_test." + std::to_string(getpid()));
    Folder() {
        // A run that was killed never reached the destructor, and a later process may get the same
        // id: whatever it left is cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
};

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison and not as an exception.
std::string readText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keys as the window would check them: any single capital letter.
std::string checkKeys(const std::string &, const std::string &keys) {
    // An empty answer accepts the keys; any other text is the reason, which the report repeats
    // after the line. "Ctrl" has four characters, so it gives "no key named Ctrl".
    return keys.size() == 1 && keys[0] >= 'A' && keys[0] <= 'Z' ? "" : "no key named " + keys;
}

// Starts from the defaults, so a case names just the settings that differ from them.
WindowSettings with(std::function<void(WindowSettings &)> change) {
    WindowSettings w;
    change(w);
    return w;
}

TEST(SettingsFile, ReadsGoodValuesAndReportsEachBrokenLineWithTheDefaultUsed) {
    struct Case {
        const char *what;
        // Distinct from "", which makes a file with nothing in it.
        std::optional<std::string> text; // none: no file
        WindowSettings window;
        std::vector<std::string> keys;    // control=keys taken
        std::vector<std::string> reports; // what each report line holds after "<file>:"
    };
    const Case cases[] = {
        {"no file", std::nullopt, {}, {}, {}},
        {"empty file", "", {}, {}, {}},
        {"every setting",
         "# mine\n[window]\nwidth = 1200\nheight=500\n  x = -20\ny = 30\nfullscreen = yes\nscaling = integer\n"
         "; sound\n[sound]\nvolume = 40\n[keys]\nCROSS = K\r\n",
         with([](WindowSettings &w) {
             // The file spells fullscreen as "yes", which counts as true, and indents x. Its last
             // line ends in "\r\n", and the "\r" must not become part of the key K.
             w.width = 1200, w.height = 500, w.x = -20, w.y = 30, w.fullscreen = true;
             w.scaling = Scaling::Integer, w.volume = 40;
         }),
         {"CROSS=K"},
         {}},
        {"broken values",
         "[window]\nwidth = 479\nheight = wide\nx = 1e3\ny = 0\nfullscreen = maybe\nscaling = stretch\n"
         "[sound]\nvolume = 101\n[keys]\nCROSS = Ctrl\n",
         {},
         {},
         {":2: width = 479 is not a whole number from 480 to 16384 (pixels); the default 960 is used.",
          ":3: height = wide is not a whole number from 272 to 16384 (pixels); the default 544 is used.",
          ":4: x = 1e3 is not a whole number from -16384 to 16384 (pixels); the window is centred.",
          ":6: fullscreen = maybe is neither true nor false; the default false is used.",
          ":7: scaling = stretch is neither fill nor integer; the default fill is used.",
          ":9: volume = 101 is not a whole number from 0 to 100 (per cent); the default 100 is used.",
          ":11: CROSS = Ctrl: no key named Ctrl; the default keys are used."}},
        {"unknown keys, sections and lines",
         "volume = 3\n[window]\nzoom = 2\nwidth = 1000\n[colours]\nback = red\n[sound]\nvolume = 0\nmute\n",
         with([](WindowSettings &w) { w.width = 1000, w.volume = 0; }),
         {},
         {":1: volume is outside any section ([window], [sound] or [keys]); it is ignored.",
          ":3: unknown key zoom in [window] (known: width, height, x, y, fullscreen, scaling); it is ignored.",
          ":5: unknown section [colours] (known: [window], [sound], [keys]); its lines are ignored.",
          ":9: \"mute\" is not a \"key = value\" line nor a [section]; it is ignored."}},
        {"the later of two lines counts",
         "[window]\nwidth = 700\nwidth = 800\n",
         with([](WindowSettings &w) { w.width = 800; }),
         {},
         {}},
    };
    for (const Case &c : cases) {
        // Made inside the loop: its destructor runs before the next case's constructor, which uses
        // the same path again.
        Folder f;
        fs::path path = f.dir / "settings.ini";
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // load reads it.
        if (c.text) std::ofstream(path) << *c.text;
        std::vector<std::string> reports;
        SettingsFile file(path);
        Settings s = file.load(checkKeys, [&](const std::string &line) { reports.push_back(line); });
        EXPECT_EQ(s.window, c.window) << c.what;
        std::vector<std::string> keys;
        for (const KeySetting &k : s.keys) keys.push_back(k.control + "=" + k.keys);
        EXPECT_EQ(keys, c.keys) << c.what;
        // Stops the test on a different count, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(reports.size(), c.reports.size()) << c.what;
        for (std::size_t i = 0; i < reports.size(); i++)
            EXPECT_EQ(reports[i], "handheld: " + path.string() + c.reports[i] + " Correct or remove the line")
                << c.what;
    }
}

// A file that cannot be read gives the defaults, is reported, and is never
// replaced: saving it would lose what it holds.
TEST(SettingsFile, AnUnreadableFileIsReportedAndNeverReplaced) {
    Folder f;
    fs::path path = f.dir / "settings.ini";
    // A folder in the file's place cannot be read as a file even by root, whom permission bits
    // would not stop.
    fs::create_directories(path);
    std::vector<std::string> reports;
    SettingsFile file(path);
    Settings s = file.load(checkKeys, [&](const std::string &line) { reports.push_back(line); });
    EXPECT_EQ(s.window, WindowSettings{});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "handheld: the settings file " + path.string() +
                              " cannot be read (it is a folder); the defaults are used and nothing is saved this "
                              "run. Make it a readable file, or remove it");
    std::string error;
    // Asked of the same object whose load failed, with a setting that differs from the defaults,
    // so there is something to write and the refusal must come from the failed load.
    EXPECT_FALSE(file.save(with([](WindowSettings &w) { w.fullscreen = true; }), &error));
    EXPECT_NE(error.find("is not replaced"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(path));
}

// A save edits the known lines where they are, adds the missing ones to
// their section (or a new one), and keeps comments, unknown keys and [keys];
// no temporary file is left; what it wrote reads back the same.
TEST(SettingsFile, SavingKeepsCommentsAndUnknownLines) {
    // Scaling stays at its default on purpose: the expected texts still hold "scaling = fill", so
    // a save writes default values too.
    const WindowSettings saved = with([](WindowSettings &w) {
        w.width = 1200, w.height = 500, w.x = 10, w.y = 20, w.fullscreen = true, w.volume = 50;
    });
    struct Case {
        const char *what;
        std::optional<std::string> before;
        std::string after;
    };
    // In the user's file, width and fullscreen change on their own lines, and width loses its
    // indentation and trailing spaces. The missing height, x, y and scaling go after the last line
    // of [window], before the blank line. There is no [sound], so it is added at the end of the
    // file.
    const Case cases[] = {
        {"no file yet", std::nullopt,
         "# Vigilo handheld's settings (see man vigilo, FILES). The window writes\n"
         "# [window] and [sound] when they change and keeps every other line.\n\n"
         "[window]\nwidth = 1200\nheight = 500\nx = 10\ny = 20\nfullscreen = true\nscaling = fill\n\n"
         "[sound]\nvolume = 50\n"},
        {"the user's file",
         "# my window\n[window]\n  width = 800   \nzoom = 3\n# keep centred? no\nfullscreen = false\n\n"
         "[keys]\nCROSS = K\n; end\n",
         "# my window\n[window]\nwidth = 1200\nzoom = 3\n# keep centred? no\nfullscreen = true\n"
         "height = 500\nx = 10\ny = 20\nscaling = fill\n\n"
         "[keys]\nCROSS = K\n; end\n\n[sound]\nvolume = 50\n"},
    };
    for (const Case &c : cases) {
        Folder f;
        // With no file yet, the vigilo folder does not exist either, and the save has to create
        // it.
        fs::path path = f.dir / "vigilo" / "settings.ini";
        if (c.before) {
            fs::create_directories(path.parent_path());
            std::ofstream(path) << *c.before;
        }
        SettingsFile file(path);
        // Reports are dropped here; the second load below counts them.
        file.load(checkKeys, [](const std::string &) {});
        std::string error;
        ASSERT_TRUE(file.save(saved, &error)) << c.what << ": " << error;
        EXPECT_EQ(readText(path), c.after) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
            << c.what << ": only the settings file is left";
        // Saved again, nothing changes; read again, the same settings.
        ASSERT_TRUE(file.save(saved, &error)) << c.what << ": " << error;
        // Catches a save that adds the missing lines again, such as a second height, when they are
        // already there.
        EXPECT_EQ(readText(path), c.after) << c.what;
        // A new object, so the settings compared come from the disk and not from what the first
        // one holds.
        SettingsFile again(path);
        std::vector<std::string> reports;
        Settings s = again.load(checkKeys, [&](const std::string &line) { reports.push_back(line); });
        EXPECT_EQ(s.window, saved) << c.what;
        // Just zoom is reported: CROSS = K passes checkKeys, and the comments the save writes into
        // a new file raise no report.
        EXPECT_EQ(reports.size(), c.before ? 1u : 0u) << c.what << ": the unknown zoom is still reported";
    }
}

} // namespace
} // namespace hh
