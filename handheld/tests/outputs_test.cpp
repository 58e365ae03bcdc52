// Outputs that cannot be written once the run is under way (the options'
// checks passed): a screenshot or a trace on a full disk, a screenshot whose
// file leads into a folder that is gone. The run ends with status 1 and says
// which file and why; the same run with files that can be written ends with 0.
#include "launcher_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

using launcher_test::LauncherRun;
using launcher_test::readFile;
using launcher_test::runLauncher;
using launcher_test::writeFile;

// Every run here: headless, 3 s of virtual time.
const std::string kRun = "--headless --virtual --until 3 ";

TEST(LauncherOutputs, AScreenshotOrTraceThatCannotBeWrittenEndsTheRunWithStatus1) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
    char tmpl[] = "/tmp/vigilo-outputs-test-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    const fs::path full = dir / "full", gone = dir / "gone.png", script = dir / "shot.txt";
    fs::create_symlink("/dev/full", full);           // every write: no space left
    fs::create_symlink(dir / "removed/x.png", gone); // its folder is not there
    writeFile(script, "2 shot " + gone.string() + "\n");
    struct Case {
        std::string name, args, said;
    } cases[] = {
        {"a screenshot on a full disk", "--screenshot 2:" + full.string(),
         "cannot write the screenshot " + full.string() + ": No space left on device"},
        {"a script's screenshot into a folder that is gone", "--script " + script.string(),
         "cannot write the screenshot " + gone.string() + ": No such file or directory"},
        {"a trace on a full disk", "--trace " + full.string(),
         "cannot write the trace file " + full.string() + ": No space left on device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LauncherRun r = runLauncher(dir, kRun + c.args);
        EXPECT_EQ(r.status, 1) << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.said), std::string::npos) << r.stderrText;
        EXPECT_NE(r.stderrText.find("the run ends with status 1"), std::string::npos) << r.stderrText;
    }

    // The same outputs into files that can be written.
    const fs::path shot = dir / "shot.png", trace = dir / "trace.jsonl";
    LauncherRun ok = runLauncher(dir, kRun + "--screenshot 2:" + shot.string() + " --trace " + trace.string());
    EXPECT_EQ(ok.status, 0) << ok.stderrText;
    EXPECT_EQ(readFile(shot).substr(1, 3), "PNG");
    EXPECT_NE(readFile(trace).find("\"call\": "), std::string::npos);
    fs::remove_all(dir);
}

} // namespace
