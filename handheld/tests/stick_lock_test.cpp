// One handheld per memory stick: a second holder, by any spelling of the
// folder, is refused and told which process holds it; a second launcher stops
// with status 2; the lock goes with the process that held it.
#include "launcher_run.hpp"
#include "stick_lock.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using launcher_test::LauncherRun;
using launcher_test::runLauncher;

struct StickLockTest : ::testing::Test {
    fs::path root, stick;
    void SetUp() override {
        char tmpl[] = "/tmp/vigilo-lock-test-XXXXXX";
        root = ::mkdtemp(tmpl);
        stick = root / "ms0";
        fs::create_directories(stick);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string inUseBy(pid_t pid) const { return "is in use by another handheld, process " + std::to_string(pid); }
};

TEST_F(StickLockTest, ASecondHolderByAnySpellingIsRefusedAndToldWhoHoldsIt) {
    fs::create_directory_symlink(stick, root / "link");
    fs::create_directories(root / "other");
    const fs::path spellings[] = {stick, stick.string() + "/", root / "link", root / "other/../ms0"};
    std::string error;
    {
        auto held = hh::lockStick(stick, error);
        ASSERT_TRUE(held) << error;
        // Beside the folder, not in it: no program on the stick sees it.
        EXPECT_EQ(held->file(), root / "ms0.lock");
        EXPECT_TRUE(fs::is_empty(stick));
        for (const fs::path &dir : spellings) {
            SCOPED_TRACE(dir);
            pid_t holder = -1;
            error.clear();
            EXPECT_FALSE(hh::lockStick(dir, error, &holder));
            EXPECT_EQ(holder, ::getpid());
            EXPECT_NE(error.find(inUseBy(::getpid())), std::string::npos) << error;
            EXPECT_NE(error.find("--ms0 DIR"), std::string::npos) << error;
        }
    }
    for (const fs::path &dir : spellings) {
        SCOPED_TRACE(dir);
        EXPECT_TRUE(hh::lockStick(dir, error)) << error;
    }
}

TEST_F(StickLockTest, GoesWithTheProcessThatHeldIt) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto held = hh::lockStick(stick, error);
        char said = held ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &said, 1);
        for (;;) ::pause(); // held until killed
    }
    ::close(ready[1]);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ::close(ready[0]);
    std::string error;
    pid_t holder = 0;
    EXPECT_EQ(said, 'y');
    EXPECT_FALSE(hh::lockStick(stick, error, &holder));
    EXPECT_EQ(holder, child);
    EXPECT_NE(error.find(inUseBy(child)), std::string::npos) << error;

    ::kill(child, SIGKILL); // no destructor runs: the kernel lets the lock go
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(hh::lockStick(stick, error)) << error;
}

TEST_F(StickLockTest, ASecondLauncherOnTheSameStickStopsWithStatus2) {
    const std::string run = "--headless --virtual --until 1 --ms0 " + stick.string();
    std::string error;
    {
        auto held = hh::lockStick(stick, error);
        ASSERT_TRUE(held) << error;
        LauncherRun second = runLauncher(root, run);
        EXPECT_EQ(second.status, 2) << second.stderrText;
        EXPECT_NE(second.stderrText.find(inUseBy(::getpid())), std::string::npos) << second.stderrText;
        EXPECT_TRUE(fs::is_empty(stick)) << "the refused run changed nothing on the stick";
    }
    LauncherRun alone = runLauncher(root, run);
    EXPECT_EQ(alone.status, 0) << alone.stderrText;
}

} // namespace

// A second window hands over: the holder is asked to show its window
// (SIGUSR1, which it takes as every launcher does); with no holder nothing is
// asked of anybody.
TEST_F(StickLockTest, ASecondWindowAsksTheHolderToShowItsWindow) {
    EXPECT_EQ(hh::showHoldersWindow(stick), 0) << "no holder";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
        std::string error;
        auto held = hh::lockStick(stick, error);
        [[maybe_unused]] auto n = ::write(ready[1], "r", 1);
        timespec wait{10, 0};
        ::_exit(held && ::sigtimedwait(&usr1, nullptr, &wait) == SIGUSR1 ? 7 : 1);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(hh::showHoldersWindow(stick), child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the holder was not asked";
    ::close(ready[0]);
    EXPECT_EQ(hh::showHoldersWindow(stick), 0) << "the holder is gone";
}
