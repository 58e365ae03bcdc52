// Staging onto a memory stick that has been used: built modules are always
// refreshed, the build's own copies of assets follow their sources, and what
// a person put there stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a CMake staging script as a child process on a throwaway source and image tree, then
// compares the resulting file contents and the script's output. Each test writes sources with
// put(), calls stage() one or more times, and reads the image back with get(). The tree lives from
// SetUp to TearDown, so a later stage() in the same test meets the image and records left by the
// earlier one.
class Staging : public ::testing::Test {
protected:
    fs::path dir, src, img;

    void SetUp() override {
        // mkdtemp writes the unique suffix over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/stage-test-XXXXXX";
        dir = mkdtemp(tmpl);
        src = dir / "src";
        img = dir / "img";
        // Only src is made here; img does not exist until put() or the script creates it, so a
        // first staging can start without an image.
        fs::create_directories(src);
    }
    void TearDown() override { fs::remove_all(dir); }

    static void put(const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string get(const fs::path &p) {
        // A file that cannot be opened reads as an empty string, so a missing copy fails a
        // comparison with expected text.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs the staging script over "kind|name" entries (source src/name,
    // destination img/name); returns its exit status, its output in *log.
    int stage(const std::vector<std::pair<std::string, std::string>> &entries, std::string *log = nullptr) {
        std::ofstream list(dir / "entries.txt");
        for (auto &[kind, name] : entries)
            list << kind << '|' << (src / name).string() << '|' << (img / name).string() << '\n';
        // Closing flushes the list to disk before the child process reads it.
        list.close();
        // The -D definitions must precede -P for the script to see them. Stderr joins stdout in
        // the log, since CMake prints its errors there.
        std::string cmd = std::string(CMAKE_BIN) + " -DENTRIES=" + (dir / "entries.txt").string() +
                          " -DRECORDS=" + (dir / "records").string() + " -DPLUGIN_LIST=" + (img / "vsh.txt").string() +
                          " -DPLUGIN_LINE=ms0:/seplugins/P.prx -P " + STAGE_SCRIPT + " >" + (dir / "log").string() +
                          " 2>&1";
        // This is the shell's wait status, where exit code 1 appears as 256 on Linux, so callers
        // only compare it with zero.
        int status = std::system(cmd.c_str());
        if (log) *log = get(dir / "log");
        return status;
    }
};

TEST_F(Staging, RefreshesTheBuildsOwnFilesAndKeepsThePersons) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"module", "M.prx"}, {"file", "BG.png"}, {"file", "tune.mp3"}, {"system", "font.pgf"}};
    put(src / "M.prx", "module 1");
    put(src / "BG.png", "bg 1");
    put(src / "tune.mp3", "tune 1");
    put(src / "font.pgf", "font 1");
    ASSERT_EQ(stage(entries), 0);
    EXPECT_EQ(get(img / "M.prx"), "module 1");
    EXPECT_EQ(get(img / "BG.png"), "bg 1");

    // New sources; the person replaced the tune and changed the module.
    put(src / "M.prx", "module 2");
    put(src / "BG.png", "bg 2");
    put(src / "tune.mp3", "tune 2");
    put(src / "font.pgf", "font 2");
    put(img / "tune.mp3", "my own tune");
    ASSERT_EQ(stage(entries), 0);
    EXPECT_EQ(get(img / "M.prx"), "module 2");
    EXPECT_EQ(get(img / "BG.png"), "bg 2") << "still the build's copy: it follows its source";
    EXPECT_EQ(get(img / "tune.mp3"), "my own tune");
    EXPECT_EQ(get(img / "font.pgf"), "font 2");

    // And it stays the person's through later sources too.
    put(src / "tune.mp3", "tune 3");
    // The third run checks that keeping "my own tune" once did not make it count as the build's
    // copy.
    ASSERT_EQ(stage(entries), 0);
    EXPECT_EQ(get(img / "tune.mp3"), "my own tune");
}

TEST_F(Staging, KeepsFilesThatWereThereBeforeTheBuildStagedAnything) {
    put(src / "alarm.wav", "ours");
    // Written before any stage() call, so no earlier run can have recorded this file.
    put(img / "alarm.wav", "theirs");
    ASSERT_EQ(stage({{"file", "alarm.wav"}}), 0);
    EXPECT_EQ(get(img / "alarm.wav"), "theirs");
}

TEST_F(Staging, LeavesAPluginListWithoutThePluginAndSaysHowToFixIt) {
    put(src / "vsh.txt", "ms0:/seplugins/P.prx 1\n");
    put(img / "vsh.txt", "ms0:/seplugins/other.prx 1\n");
    std::string log;
    ASSERT_EQ(stage({{"file", "vsh.txt"}}, &log), 0);
    EXPECT_EQ(get(img / "vsh.txt"), "ms0:/seplugins/other.prx 1\n");
    EXPECT_NE(log.find("ms0:/seplugins/P.prx 1"), std::string::npos) << log;

    put(img / "vsh.txt", "ms0:/seplugins/other.prx 1\nms0:/seplugins/P.prx 1\n");
    ASSERT_EQ(stage({{"file", "vsh.txt"}}, &log), 0);
    // stage() replaces the log text on each call, so this searches the second run's output alone.
    EXPECT_EQ(log.find("does not start"), std::string::npos) << log;
}

TEST_F(Staging, AMissingSourceFailsAndNamesIt) {
    std::string log;
    EXPECT_NE(stage({{"module", "Gone.prx"}}, &log), 0);
    EXPECT_NE(log.find((src / "Gone.prx").string()), std::string::npos) << log;
}

} // namespace
