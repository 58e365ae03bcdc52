/*
 * Points the process at a display and sound server by changing its environment, and records what a
 * PulseAudio sink plays. The values come from a desktop folder's env file, or are SDL's driver
 * names when no folder is given. An own sound server overrides just the sound variables, so the
 * shared desktop has to be set up before it. Servers are run through a shell script; the recorder
 * is a child process whose output a thread drains until the pipe closes.
 */
#include "desktop.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace hh::test {

namespace {

Desktop setUp() {
    Desktop d;
    const char *dir = std::getenv("VIGILO_TEST_DESKTOP");
    if (!dir || !*dir) {
        // The last argument 0 leaves a variable that is already set alone, so a driver chosen on
        // the command line stays in force.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        d.sound = "dummy";
        d.says = "SDL's offscreen video and dummy sound (VIGILO_TEST_DESKTOP is unset; ctest sets it)";
        return d;
    }
    std::string envFile = std::string(dir) + "/env";
    std::ifstream in(envFile);
    if (!in)
        throw std::runtime_error("test desktop: " + envFile +
                                 " cannot be read; start the desktop with tests/support/desktop.sh start " + dir +
                                 " (ctest does so before the window's tests)");
    std::string line, display;
    while (std::getline(in, line)) {
        // The split is at the first '=', so "A=b=c" gives the name "A" and the value "b=c"; lines
        // without '=' are skipped.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        // Every variable in the file is exported, and the 1 lets it replace an inherited value.
        setenv(name.c_str(), value.c_str(), 1);
        if (name == "DISPLAY") display = value;
        if (name == "VIGILO_TEST_SOUND") d.sound = value;
        if (name == "VIGILO_TEST_SINK") d.sink = value;
    }
    // This comes after the loop so that no driver name, inherited or from the file, keeps SDL from
    // choosing one for the display.
    unsetenv("SDL_VIDEODRIVER");
    if (d.sound.empty())
        throw std::runtime_error("test desktop: " + envFile + " names no sound; start it again with desktop.sh");
    d.says = "display " + display + ", sound " +
             (d.sound == "pulseaudio" ? "through PulseAudio's null sink \"" + d.sink + "\""
                                      : std::string("through SDL's disk driver (no PulseAudio)"));
    return d;
}

} // namespace

const Desktop &useTestDesktop() {
    // The static runs the set-up once, even with concurrent first calls. If setUp() throws,
    // nothing is stored and the next call tries again.
    static const Desktop desktop = [] {
        Desktop d = setUp();
        std::printf("test desktop: %s\n", d.says.c_str());
        std::fflush(stdout);
        return d;
    }();
    return desktop;
}

OwnSoundServer::OwnSoundServer() {
    char dir[] = "/tmp/vigilo-sound-XXXXXX";
    if (!mkdtemp(dir))
        throw std::runtime_error(std::string("own sound server: no folder in /tmp: ") + std::strerror(errno));
    dir_ = dir;
    // The log lies beside the folder, not in it, and is removed once its lines are read. When
    // several lines mention "sound", the last one is kept.
    std::string log = dir_ + ".log";
    desktopSh("start " + dir_ + " >" + log);
    std::ifstream said(log);
    std::string line;
    while (std::getline(said, line))
        if (line.find("sound") != std::string::npos) says = line;
    std::remove(log.c_str());
    std::ifstream in(dir_ + "/env");
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "VIGILO_TEST_SOUND") sound = value;
        // Just these two are exported, so DISPLAY and the rest keep the values of the test
        // desktop.
        if (name == "PULSE_SERVER" || name == "SDL_AUDIODRIVER") setenv(name.c_str(), value.c_str(), 1);
    }
}

OwnSoundServer::~OwnSoundServer() {
    // An exception leaving a destructor would end the process, so a failed stop is only reported.
    try {
        desktopSh("stop " + dir_);
    } catch (const std::exception &e) { std::fprintf(stderr, "%s\n", e.what()); }
}

void OwnSoundServer::stop() { desktopSh("sound-stop " + dir_); }
void OwnSoundServer::start() { desktopSh("sound-start " + dir_); }

void OwnSoundServer::desktopSh(const std::string &command) const {
    std::string line = std::string(VIGILO_DESKTOP_SH) + " " + command;
    // The line goes through a shell, which is what makes the constructor's ">" redirection work.
    // The status is the raw wait status: on Linux an exit code of 1 shows as 256.
    int status = std::system(line.c_str());
    if (status != 0)
        throw std::runtime_error("own sound server: \"" + line + "\" failed (status " + std::to_string(status) +
                                 "); its reason is on stderr above");
}

SinkRecording::SinkRecording(const std::string &sink) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error(std::string("parecord: no pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: the write end becomes standard output first, then both
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string device = "--device=" + sink + ".monitor";
    // Small fragments, so that what was played reaches the pipe soon.
    const char *argv[] = {"parecord",     "--raw",        "--format=s16le",    "--rate=44100",
                          "--channels=2", device.c_str(), "--latency-msec=20", nullptr};
    // posix_spawnp returns the error number instead of setting errno, hence strerror(err) below.
    int err = posix_spawnp(&pid_, "parecord", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or the reader would never see the end of the
    // pipe after parecord exits.
    close(fds[1]);
    fd_ = fds[0];
    if (err != 0) {
        close(fd_);
        throw std::runtime_error(std::string("parecord cannot be started: ") + std::strerror(err) +
                                 "; install it: apt-get install pulseaudio-utils");
    }
    // It records once the first bytes come; from then on they are read as
    // they come, so that parecord never waits for the pipe.
    pollfd p{fd_, POLLIN, 0};
    // poll consumes nothing, so the first bytes are still there for the reader. On failure stop()
    // is called by hand, because the destructor does not run when a constructor throws.
    if (poll(&p, 1, 10000) != 1) {
        stop();
        throw std::runtime_error("parecord on " + sink + ".monitor delivered nothing in 10 s");
    }
    reader_ = std::thread([this] {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes_.insert(bytes_.end(), buf, buf + n);
        }
    });
}

SinkRecording::~SinkRecording() { stop(); }

// The order matters: parecord ends first, which closes the pipe and lets the reader finish; only
// after the join may fd_ be closed and bytes_ be read. Each step is guarded, so a second call,
// such as the destructor's, returns the same samples again.
std::vector<std::int16_t> SinkRecording::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // Only whole frames of 4 bytes are kept: 10 bytes give 10 / 4 * 2 = 4 samples, 8 bytes are
    // copied and the last 2 dropped.
    std::vector<std::int16_t> stereo(bytes_.size() / 4 * 2);
    std::memcpy(stereo.data(), bytes_.data(), stereo.size() * 2);
    return stereo;
}

} // namespace hh::test
