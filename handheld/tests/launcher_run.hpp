// The launcher run as a user runs it, for its tests: its status and what it
// said on stderr, its temporary folder checked empty afterwards.
#pragma once
#include "host_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace launcher_test {

struct LauncherRun {
    int status = -1;
    std::string stderrText;
};

// Runs the launcher with args (shell words) in a temporary folder of dir,
// which is to be empty at the end: a temporary memory stick is removed.
inline LauncherRun runLauncher(const std::filesystem::path &dir, const std::string &args) {
    std::filesystem::path tmp = dir / "tmp";
    std::filesystem::create_directories(tmp);
    std::string command = "TMPDIR='" + tmp.string() + "' '" + std::string(HANDHELD) + "' " + args + " 2>'" +
                          (dir / "stderr.txt").string() + "'";
    int status = std::system(command.c_str());
    LauncherRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.stderrText = readFile(dir / "stderr.txt");
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary memory stick is removed";
    return r;
}

} // namespace launcher_test
