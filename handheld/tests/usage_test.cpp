// What the launcher prints for --help and --version, run as a user runs it:
// the program named as it was run, the window's keys as the user's settings
// file has them.
#include "frontends.hpp"
#include "host_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Printed {
    int status = -1;
    std::string out, err;
};

// Runs program with args, its config folder (XDG_CONFIG_HOME) in dir.
Printed print(const fs::path &dir, const fs::path &program, const std::string &args) {
    const std::string command = "XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" + program.string() + "' " +
                                args + " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    Printed p;
    p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.out = launcher_test::readFile(dir / "out.txt");
    p.err = launcher_test::readFile(dir / "err.txt");
    return p;
}

struct Folder {
    fs::path dir;
    Folder() {
        char tmpl[] = "/tmp/vigilo-usage-test-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~Folder() { fs::remove_all(dir); }
};

// The installed command is vigilo, the build tree's handheld: each says its
// own name.
TEST(Usage, NamesTheProgramAsItWasRun) {
    Folder f;
    fs::create_directories(f.dir / "bin");
    fs::create_symlink(HANDHELD, f.dir / "bin" / "vigilo");
    const struct {
        fs::path program;
        const char *args, *begins;
    } cases[] = {
        {f.dir / "bin" / "vigilo", "--help", "usage: vigilo [options]\n"},
        {f.dir / "bin" / "vigilo", "--version", "vigilo " VIGILO_VERSION " ("},
        {HANDHELD, "--help", "usage: handheld [options]\n"},
        {HANDHELD, "--version", "handheld " VIGILO_VERSION " ("},
    };
    // A refused option points at the help of the program as it was run.
    const struct {
        fs::path program;
        const char *said;
    } refused[] = {
        {f.dir / "bin" / "vigilo", "handheld: unknown option \"--frob\" (see vigilo --help)\n"},
        {HANDHELD, "handheld: unknown option \"--frob\" (see handheld --help)\n"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.program.filename().string() + " --frob");
        Printed p = print(f.dir, c.program, "--frob");
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.err, c.said);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program.filename().string() + " " + c.args);
        Printed p = print(f.dir, c.program, c.args);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.out.substr(0, std::string(c.begins).size()), c.begins) << p.out;
    }
}

// --help lists the window's keys as this user's window has them: the
// settings file read as a run reads it. One that cannot be read leaves the
// defaults, saying why in one line.
TEST(Usage, ListsTheWindowsKeysAsTheSettingsFileHasThem) {
    if (!hh::frontEnds().front().unavailable.empty()) GTEST_SKIP() << "a build without the window";
    const std::string movedCross = "  K                CROSS\n", defaultCross = "  X                CROSS\n";
    const struct {
        const char *what;
        std::optional<std::string> settings; // nullopt: none; "/": a folder in its place
        std::string shown, notShown;
        const char *said; // a part of stderr; empty: nothing
    } cases[] = {
        {"a key moved", "[keys]\nCROSS = K\n", movedCross, defaultCross, ""},
        {"no settings file", std::nullopt, defaultCross, movedCross, ""},
        {"a folder in its place", "/", defaultCross, movedCross, "cannot be read (it is a folder); the defaults"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const fs::path settings = f.dir / "config" / "vigilo" / "settings.ini";
        if (c.settings == "/")
            fs::create_directories(settings);
        else if (c.settings)
            launcher_test::writeFile(settings, *c.settings);
        Printed p = print(f.dir, HANDHELD, "--help");
        EXPECT_EQ(p.status, 0);
        const auto keys = p.out.find("Keys in the window:\n");
        ASSERT_NE(keys, std::string::npos) << p.out;
        EXPECT_NE(p.out.find(c.shown, keys), std::string::npos) << p.out;
        EXPECT_EQ(p.out.find(c.notShown, keys), std::string::npos) << p.out;
        EXPECT_NE(p.out.find("kept in " + settings.string()), std::string::npos) << p.out;
        if (*c.said) {
            EXPECT_NE(p.err.find(c.said), std::string::npos) << p.err;
            EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
        } else
            EXPECT_EQ(p.err, "");
    }
}

} // namespace
