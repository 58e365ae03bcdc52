// The progress line of a headless run on virtual time, from the launcher as
// a user runs it: on a terminal (a pseudo-terminal here) its last line says
// the device's clock and the time reached at the end; into a file, none.
#include "launcher_run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char *const kArgs[] = {"--headless", "--virtual", "--clock", "2026-12-17 22:55:00", "--until", "600"};
const std::string kLast = "handheld: 23:05:00, 10 min 0 s of 10 min 0 s, ";

// Runs the launcher with kArgs on a pseudo-terminal: its status, and all it
// wrote there (stdout and stderr, as the terminal shows them).
std::pair<int, std::string> runOnTerminal(const fs::path &tmp) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        execl(HANDHELD, HANDHELD, kArgs[0], kArgs[1], kArgs[2], kArgs[3], kArgs[4], kArgs[5], nullptr);
        _exit(127);
    }
    std::string out;
    if (pid < 0) return {-1, "forkpty failed"};
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the launcher has closed the terminal
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(LauncherProgress, ALineOnATerminalAndNoneInAFile) {
    char tmpl[] = "/tmp/vigilo-progress-test-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "tmp");
    auto [status, shown] = runOnTerminal(dir / "tmp");
    EXPECT_EQ(status, 0) << shown;
    // The last line ends the one rewritten in place ("\r"), and keeps a newline
    // (the terminal shows "\n" as "\r\n").
    std::size_t last = shown.rfind(kLast);
    ASSERT_NE(last, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 8), ", done\r\n") << shown;
    EXPECT_EQ(shown.find('\n', last), shown.size() - 1) << "no newline before the end of the last line: " << shown;
    for (std::size_t at = shown.find("handheld: 2"); at != std::string::npos; at = shown.find("handheld: 2", at + 1))
        EXPECT_TRUE(at == 0 || shown[at - 1] == '\r' || shown[at - 1] == '\n') << "a line not at its start: " << shown;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary memory stick is removed";

    std::string args;
    for (const char *a : kArgs) args += std::string("'") + a + "' ";
    launcher_test::LauncherRun file = launcher_test::runLauncher(dir, args);
    EXPECT_EQ(file.status, 0) << file.stderrText;
    EXPECT_EQ(file.stderrText.find('\r'), std::string::npos) << file.stderrText;
    EXPECT_EQ(file.stderrText.find("of 10 min"), std::string::npos) << file.stderrText;
    fs::remove_all(dir);
}

} // namespace
