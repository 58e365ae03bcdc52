// The memory stick a run uses: seeded once and kept for the window, a fresh
// copy removed at the end for a headless run, a user's file never overwritten,
// one run at a time on a stick.
#include "host_files.hpp"
#include "memory_stick.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using launcher_test::readFile;
using launcher_test::writeFile;

struct MemoryStickTest : ::testing::Test {
    fs::path root, image, stick;
    void SetUp() override {
        char tmpl[] = "/tmp/vigilo-stick-test-XXXXXX";
        root = ::mkdtemp(tmpl);
        image = root / "image";
        stick = root / "data" / "vigilo" / "ms0";
        writeFile(image / "PSP/GAME/Vigilo/BG.png", "background 1");
        writeFile(image / "seplugins/vsh.txt", "ms0:/seplugins/VigiloPoweroffSupport.prx 1\n");
        writeFile(image / "seplugins/alarm.wav", "beep 1");
    }
    void TearDown() override { fs::remove_all(root); }
    std::unique_ptr<hh::MemoryStick> persistent() {
        std::string error;
        auto s = hh::MemoryStick::persistent(image, stick, error);
        EXPECT_TRUE(s) << error;
        return s;
    }
};

TEST_F(MemoryStickTest, TheWindowsStickIsSeededOnceAndKeepsWhatTheRunsWrote) {
    ASSERT_TRUE(persistent());
    EXPECT_EQ(readFile(stick / "PSP/GAME/Vigilo/BG.png"), "background 1");
    EXPECT_EQ(readFile(stick / "seplugins/vsh.txt"), "ms0:/seplugins/VigiloPoweroffSupport.prx 1\n");
    writeFile(stick / "seplugins/VGPoweroffSupport.Qor", "0630"); // the alarm time a run stored
    {
        auto again = persistent();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->dir(), stick);
        EXPECT_FALSE(again->isTemporary());
        EXPECT_NE(again->describe().find("kept between runs"), std::string::npos);
    }
    EXPECT_EQ(readFile(stick / "seplugins/VGPoweroffSupport.Qor"), "0630");
    EXPECT_TRUE(fs::exists(stick / "seplugins/VGPoweroffSupport.Qor"));
}

TEST_F(MemoryStickTest, LaterRunsAddNewFilesRefreshUntouchedOnesAndNeverOverwriteChangedOnes) {
    ASSERT_TRUE(persistent());
    writeFile(stick / "seplugins/vsh.txt", "my own plugin list\n"); // changed by the user
    writeFile(image / "seplugins/vsh.txt", "list 2\n");             // and by a newer build
    writeFile(image / "PSP/GAME/Vigilo/BG.png", "background 2");    // the user never touched it
    writeFile(image / "PSP/GAME/Vigilo/Alarm.mp3", "tune");         // the image gained a file
    writeFile(stick / "seplugins/ALARM.WAV", "my beep");            // same name as the image's, other case
    fs::remove(stick / "seplugins/alarm.wav");
    ASSERT_TRUE(persistent());
    EXPECT_EQ(readFile(stick / "seplugins/vsh.txt"), "my own plugin list\n");
    EXPECT_EQ(readFile(stick / "PSP/GAME/Vigilo/BG.png"), "background 2");
    EXPECT_EQ(readFile(stick / "PSP/GAME/Vigilo/Alarm.mp3"), "tune");
    EXPECT_EQ(readFile(stick / "seplugins/ALARM.WAV"), "my beep");
    EXPECT_FALSE(fs::exists(stick / "seplugins/alarm.wav")); // ALARM.WAV is that file on FAT

    // The user's list stays even once the image's list is what it was.
    writeFile(image / "seplugins/vsh.txt", "ms0:/seplugins/VigiloPoweroffSupport.prx 1\n");
    ASSERT_TRUE(persistent());
    EXPECT_EQ(readFile(stick / "seplugins/vsh.txt"), "my own plugin list\n");
}

// A first seeding cut off: files copied whole or not at all, partial copies
// under names of their own (an older build's without the process id), the
// record's too, no record. The next run completes it and removes them.
TEST_F(MemoryStickTest, AFirstSeedingCutOffIsCompletedAndItsPartialCopiesRemoved) {
    fs::path record = stick.parent_path() / "ms0.seeded";
    writeFile(stick / "PSP/GAME/Vigilo/BG.png", "background 1");
    writeFile(stick / "PSP/GAME/Vigilo/BG.png.vigilo-part", "backgr");
    writeFile(stick / "seplugins/alarm.wav.vigilo-part.4321", "be");
    writeFile(record.string() + ".vigilo-part.4321", "# Files");
    ASSERT_TRUE(persistent());
    EXPECT_EQ(readFile(stick / "PSP/GAME/Vigilo/BG.png"), "background 1");
    EXPECT_EQ(readFile(stick / "seplugins/vsh.txt"), "ms0:/seplugins/VigiloPoweroffSupport.prx 1\n");
    EXPECT_EQ(readFile(stick / "seplugins/alarm.wav"), "beep 1");
    ASSERT_TRUE(fs::exists(record));
    for (const auto &e : fs::recursive_directory_iterator(root))
        EXPECT_EQ(e.path().string().find(".vigilo-part"), std::string::npos) << e.path();
}

// After a whole seeding, the user changes the plugin list, or a seeding of a
// later image is cut off while copying it (its partial copy left, the record
// naming the copy but not confirming it). Then the image changes again: the
// next run keeps the user's list as they left it, empty or cut included, and
// completes the cut-off copy. Every case's other files are refreshed.
TEST_F(MemoryStickTest, AfterTheImageChangesTheUsersFilesStayAndACutOffCopyIsCompleted) {
    const std::string list1 = readFile(image / "seplugins/vsh.txt");
    const std::string list2 = list1 + "ms0:/seplugins/Clock.prx 1\n";
    const std::string list3 = list1 + "ms0:/seplugins/Radio.prx 0\n";
    const fs::path image2 = root / "image2", image3 = root / "image3";
    fs::copy(image, image2, fs::copy_options::recursive);
    writeFile(image2 / "seplugins/vsh.txt", list2);
    fs::copy(image, image3, fs::copy_options::recursive);
    writeFile(image3 / "seplugins/vsh.txt", list3);
    writeFile(image3 / "seplugins/alarm.wav", "beep 3");
    writeFile(image3 / "PSP/GAME/Vigilo/BG.png", "background 3");

    // The line a seeding of image2 writes before it copies the list: its
    // confirmed line, from a seeding of image2 elsewhere, marked as a copy.
    std::string copying;
    {
        std::string error;
        const fs::path other = root / "other" / "ms0";
        ASSERT_TRUE(hh::MemoryStick::persistent(image2, other, error)) << error;
        std::istringstream lines(readFile(other.parent_path() / "ms0.seeded"));
        for (std::string line; std::getline(lines, line);)
            if (line.ends_with(" seplugins/vsh.txt")) copying = "copying " + line + "\n";
        ASSERT_FALSE(copying.empty());
    }
    const struct {
        const char *what;
        std::string listLeft; // the list on the stick when the run ends
        bool copyCutOff;      // a seeding of image2 cut off while copying it
        std::string list;     // the list after the next run on image3
    } cases[] = {
        {"the user emptied the list", "", false, ""},
        {"the user cut the list short", list1.substr(0, 20), false, list1.substr(0, 20)},
        {"the user rewrote the list", "my list\n", false, "my list\n"},
        {"cut off before the copy was renamed into place", list1, true, list3},
        {"cut off after the copy was renamed, before it was confirmed", list2, true, list3},
    };
    std::string error;
    for (std::size_t i = 0; i < std::size(cases); i++) {
        const fs::path dir = root / std::to_string(i) / "ms0";
        ASSERT_TRUE(hh::MemoryStick::persistent(image, dir, error)) << error;
        writeFile(dir / "seplugins/vsh.txt", cases[i].listLeft);
        if (cases[i].copyCutOff) {
            writeFile(dir / "seplugins/vsh.txt.vigilo-part.4321", list2.substr(0, 30));
            std::ofstream(dir.parent_path() / "ms0.seeded", std::ios::app) << copying;
        }
    }
    for (std::size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        const fs::path dir = root / std::to_string(i) / "ms0";
        ASSERT_TRUE(hh::MemoryStick::persistent(image3, dir, error)) << error;
        EXPECT_EQ(readFile(dir / "seplugins/vsh.txt"), cases[i].list);
        EXPECT_EQ(readFile(dir / "seplugins/alarm.wav"), "beep 3");
        EXPECT_EQ(readFile(dir / "PSP/GAME/Vigilo/BG.png"), "background 3");
        EXPECT_FALSE(fs::exists(dir / "seplugins/vsh.txt.vigilo-part.4321"));
        // And on the run after, with the image as it is, nothing changes.
        ASSERT_TRUE(hh::MemoryStick::persistent(image3, dir, error)) << error;
        EXPECT_EQ(readFile(dir / "seplugins/vsh.txt"), cases[i].list);
    }
}

// A refresh that stops part way (a copy it cannot write): the copies it put
// in place before are the seeding's, so that the next run, on a later image
// still, refreshes them too.
TEST_F(MemoryStickTest, ARefreshThatStopsPartWayIsCompletedOnALaterImage) {
    ASSERT_TRUE(persistent());
    std::vector<fs::path> files; // in the order a seeding copies them
    for (const auto &e : fs::recursive_directory_iterator(image))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), image));
    ASSERT_EQ(files.size(), 3u);
    for (const auto &f : files) writeFile(image / f, "2 " + f.string());
    const fs::path blocker = stick / (files.back().string() + ".vigilo-part." + std::to_string(::getpid()));
    fs::create_directories(blocker); // where the last copy would be written
    std::string error;
    EXPECT_FALSE(hh::MemoryStick::persistent(image, stick, error));
    EXPECT_NE(error.find("cannot write " + (stick / files.back()).string()), std::string::npos) << error;
    EXPECT_EQ(readFile(stick / files.front()), "2 " + files.front().string());
    fs::remove(blocker);
    for (const auto &f : files) writeFile(image / f, "3 " + f.string());
    ASSERT_TRUE(persistent());
    for (const auto &f : files) EXPECT_EQ(readFile(stick / f), "3 " + f.string()) << f;
}

// A file the stick already holds with the image's bytes (a seeding killed
// after copying it whole, before its record) is the image's copy: a later
// image refreshes it. One the user changed since stays theirs.
TEST_F(MemoryStickTest, AFileFoundUnchangedIsRefreshedByALaterImageAndAChangedOneKept) {
    const struct {
        const char *what;
        const char *rel;
        const char *userWrites; // after the seeding; null: left as copied
        const char *after;      // once the image changed
    } cases[] = {
        {"found as the image has it", "PSP/GAME/Vigilo/BG.png", nullptr, "background 2"},
        {"changed by the user", "seplugins/alarm.wav", "my beep", "my beep"},
    };
    for (const auto &c : cases) writeFile(stick / c.rel, readFile(image / c.rel)); // copied whole, no record
    ASSERT_TRUE(persistent());
    for (const auto &c : cases)
        if (c.userWrites) writeFile(stick / c.rel, c.userWrites);
    writeFile(image / "PSP/GAME/Vigilo/BG.png", "background 2");
    writeFile(image / "seplugins/alarm.wav", "beep 2");
    ASSERT_TRUE(persistent());
    for (const auto &c : cases) EXPECT_EQ(readFile(stick / c.rel), c.after) << c.what;
}

// A stick another run holds is neither seeded nor used.
TEST_F(MemoryStickTest, AStickInUseIsRefusedUntouched) {
    std::string error;
    auto held = hh::lockStick(stick, error);
    ASSERT_TRUE(held) << error;
    const std::string inUse = "in use by another handheld, process " + std::to_string(::getpid());
    EXPECT_FALSE(hh::MemoryStick::persistent(image, stick, error));
    EXPECT_NE(error.find(inUse), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(stick));
    fs::create_directories(stick);
    error.clear();
    EXPECT_FALSE(hh::MemoryStick::given(stick, error));
    EXPECT_NE(error.find(inUse), std::string::npos) << error;
}

// Two windows started together on an empty data folder: each seeding makes
// the whole stick or is refused by the lock, and never trips over the other's
// partial copies. Rounds of two processes let go at once.
TEST_F(MemoryStickTest, TwoSeedingsAtOnceOnAnEmptyFolderNeverCollide) {
    for (int i = 0; i < 40; i++)
        writeFile(image / "PSP/GAME/Vigilo/files" / std::to_string(i),
                  std::string(4096, static_cast<char>('a' + i % 26)));
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path dir = root / ("data" + std::to_string(round)) / "ms0";
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t seeders[2];
        for (pid_t &seeder : seeders) {
            seeder = ::fork();
            ASSERT_GE(seeder, 0);
            if (seeder != 0) continue;
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {} // the gate opens when the test closes it
            std::string error;
            if (hh::MemoryStick::persistent(image, dir, error)) ::_exit(0);
            if (error.find("is in use by another handheld") != std::string::npos) ::_exit(1);
            std::fprintf(stderr, "%s\n", error.c_str());
            ::_exit(2);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        int seeded = 0;
        for (pid_t seeder : seeders) {
            int status = -1;
            ASSERT_EQ(::waitpid(seeder, &status, 0), seeder);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_NE(WEXITSTATUS(status), 2) << "a seeding failed other than by the lock";
            seeded += WEXITSTATUS(status) == 0;
        }
        EXPECT_GE(seeded, 1);
        for (int i : {0, 39})
            EXPECT_EQ(readFile(dir / "PSP/GAME/Vigilo/files" / std::to_string(i)),
                      readFile(image / "PSP/GAME/Vigilo/files" / std::to_string(i)));
        EXPECT_EQ(readFile(dir / "seplugins/alarm.wav"), "beep 1");
    }
}

TEST_F(MemoryStickTest, CopiedFilesHaveOrdinaryModes) {
    fs::permissions(image / "seplugins/alarm.wav", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    mode_t old = ::umask(022);
    auto s = persistent();
    ::umask(old);
    ASSERT_TRUE(s);
    struct stat st {};
    ASSERT_EQ(::stat((stick / "seplugins/alarm.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(MemoryStickTest, AHeadlessRunsStickIsAFreshCopyRemovedAtTheEnd) {
    ::setenv("TMPDIR", root.c_str(), 1);
    std::string error;
    fs::path dir;
    {
        auto s = hh::MemoryStick::temporary(image, error);
        ::unsetenv("TMPDIR");
        ASSERT_TRUE(s) << error;
        dir = s->dir();
        EXPECT_TRUE(s->isTemporary());
        EXPECT_EQ(dir.parent_path(), root);
        EXPECT_EQ(readFile(dir / "seplugins/alarm.wav"), "beep 1");
        writeFile(dir / "seplugins/VGPoweroffSupport.Qor", "2209");
        EXPECT_NE(s->describe().find("removed at the end"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(dir.string() + ".lock")) << "its lock file goes with it";
    EXPECT_FALSE(fs::exists(image / "seplugins/VGPoweroffSupport.Qor"));
    auto next = hh::MemoryStick::temporary(image, error);
    ASSERT_TRUE(next) << error;
    EXPECT_NE(next->dir(), dir);
    EXPECT_FALSE(fs::exists(next->dir() / "seplugins/VGPoweroffSupport.Qor"));
}

TEST_F(MemoryStickTest, AMissingImageSaysHowToMakeIt) {
    std::string error;
    EXPECT_FALSE(hh::MemoryStick::persistent(root / "none", stick, error));
    EXPECT_NE(error.find("build it with make"), std::string::npos) << error;
    EXPECT_FALSE(hh::MemoryStick::temporary(root / "none", error));
}

} // namespace
