// Which of SDL's video drivers the window takes, and the standard error held
// back while the sound device opens.
#include "../held_stderr.hpp"
#include "../sdl_display.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace hh {
namespace {

TEST(SdlDisplay, ADriverThatShowsNothingIsTakenOnlyWhenAskedForByName) {
    struct Case {
        const char *chosen;
        const char *requested; // SDL_VIDEODRIVER; null: unset
        bool refused;
    };
    const Case cases[] = {
        {"x11", nullptr, false},
        {"wayland", "wayland", false},
        {"offscreen", nullptr, true},
        {"dummy", nullptr, true},
        {"evdev", nullptr, true},
        {"offscreen", "x11", true},
        {"offscreen", "offscreen", false},
        {"dummy", "dummy", false},
        {"offscreen", "OFFSCREEN", false}, // SDL compares names without case
        {"offscreen", "x11,offscreen", false},
        {"dummy", "x11,offscreen", true},
        {"offscreen", "offscreen2", true},
        {"offscreen", "", true},
    };
    for (const Case &c : cases) {
        std::string why = refusedVideoDriver(c.chosen, c.requested);
        SCOPED_TRACE(std::string(c.chosen) + " with SDL_VIDEODRIVER=" + (c.requested ? c.requested : "(unset)"));
        EXPECT_EQ(!why.empty(), c.refused) << why;
        if (c.refused) {
            EXPECT_NE(why.find(std::string("\"") + c.chosen + "\" video driver"), std::string::npos) << why;
            EXPECT_NE(why.find(std::string("SDL_VIDEODRIVER=") + c.chosen), std::string::npos) << why;
        }
    }
}

TEST(SdlDisplay, AsksForTheDriversOfTheDisplaysTheEnvironmentNames) {
    const std::vector<std::string> sdl = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};
    EXPECT_EQ(displayDrivers(sdl, ":0", nullptr), "x11");
    EXPECT_EQ(displayDrivers(sdl, nullptr, "wayland-0"), "wayland");
    EXPECT_EQ(displayDrivers(sdl, ":0", "wayland-0"), "x11,wayland");
    EXPECT_EQ(displayDrivers({"wayland", "x11"}, ":0", "wayland-0"), "wayland,x11"); // SDL's order
    EXPECT_EQ(displayDrivers(sdl, "", ""), "");
    EXPECT_EQ(displayDrivers(sdl, nullptr, nullptr), "");
    EXPECT_EQ(displayDrivers({"offscreen", "dummy"}, ":0", "wayland-0"), ""); // a build without either
}

// A crash inside SDL's video start (some Wayland compositors) ends the process
// with status 2 and says which display it was and what to try; a crash after
// the start is not taken for one (the handlers before are back).
TEST(SdlDisplay, ACrashInSdlsVideoStartIsSaidAndEndsWithStatus2) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto start = [](int (*videoStart)()) {
        setenv("WAYLAND_DISPLAY", "wayland-test", 1);
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        unsetenv("DISPLAY");
        startSdlVideo("vigilo-test", videoStart);
    };
    const struct {
        int sig;
        const char *what;
    } crashes[] = {{SIGSEGV, "a segmentation fault"}, {SIGBUS, "a bus error"}, {SIGABRT, "an abort"}};
    static int sig = 0;
    for (const auto &c : crashes) {
        sig = c.sig;
        EXPECT_EXIT(start([] { return raise(sig); }), testing::ExitedWithCode(2),
                    std::string("^handheld: SDL crashed with ") + c.what +
                        " while starting its video for the window \\(video driver wayland; DISPLAY unset, "
                        "WAYLAND_DISPLAY=wayland-test\\).*\n  SDL_VIDEODRIVER=x11 " +
                        program_invocation_short_name + "\n.*" + program_invocation_short_name + " --headless");
    }
    // Killed by the signal, or (under a sanitizer, which takes the signal
    // itself) ended by the sanitizer: never the status 2 of the start's crash.
    EXPECT_EXIT(
        {
            start([] { return 0; });
            raise(SIGSEGV);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 2); }, "");
}

// Standard error goes to a file of the test's for the duration.
struct StderrToFile {
    std::string path = "/tmp/sdl_display_test.stderr." + std::to_string(getpid());
    int saved = dup(2);
    StderrToFile() {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile() {
        dup2(saved, 2);
        close(saved);
        std::remove(path.c_str());
    }
    std::string text() const {
        std::string out;
        if (FILE *f = std::fopen(path.c_str(), "rb")) {
            for (int ch; (ch = std::fgetc(f)) != EOF;) out += static_cast<char>(ch);
            std::fclose(f);
        }
        return out;
    }
};

TEST(HeldStderr, HoldsWhatIsWrittenUntilReleasedThenWritesThrough) {
    StderrToFile file;
    std::string big(100000, 'x'); // more than a pipe holds
    {
        HeldStderr held;
        std::fputs("from stdio\n", stderr);
        ASSERT_EQ(write(2, "from a library\n", 15), 15);
        ASSERT_EQ(write(2, big.data(), big.size()), static_cast<ssize_t>(big.size()));
        std::string text = held.release();
        EXPECT_TRUE(text == "from stdio\nfrom a library\n" + big) << text.size() << " bytes: " << text.substr(0, 80);
        EXPECT_EQ(held.release(), "");
        std::fputs("after\n", stderr);
    }
    {
        HeldStderr dropped; // put back when it goes
        std::fputs("dropped\n", stderr);
    }
    std::fputs("last\n", stderr);
    std::string text = file.text();
    EXPECT_TRUE(text == "after\nlast\n") << text.size() << " bytes: " << text.substr(0, 80);
}

} // namespace
} // namespace hh
