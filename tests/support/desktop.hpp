// The desktop the window's tests run on: the display and sound server that
// desktop.sh started for ctest (its folder in VIGILO_TEST_DESKTOP), or, when
// the test is run by hand without one, SDL's offscreen video and dummy sound.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace hh::test {

struct Desktop {
    std::string sound; // "pulseaudio", "disk" or "dummy"
    std::string sink;  // PulseAudio's sink whose monitor records what it plays; empty without one
    std::string says;  // what it is, in a line
};

// Puts the desktop's variables into this process's environment (before SDL
// starts) and says once on the standard output which one it is. Throws
// std::runtime_error when VIGILO_TEST_DESKTOP names a folder without a
// desktop in it.
const Desktop &useTestDesktop();

// A PulseAudio server of the test's own (with its null sink "test"), on the
// test desktop's display, that the test may end and start again without
// disturbing other tests on the desktop. It points this process's
// PULSE_SERVER and SDL_AUDIODRIVER to itself; use it after useTestDesktop()
// and before SDL's sound starts. When no server starts (sound is then "disk"
// and says why) the test should skip.
class OwnSoundServer {
public:
    // Starts it with desktop.sh in a fresh folder; throws std::runtime_error
    // when desktop.sh cannot be run.
    OwnSoundServer();
    ~OwnSoundServer(); // ends it and removes its folder
    OwnSoundServer(const OwnSoundServer &) = delete;
    OwnSoundServer &operator=(const OwnSoundServer &) = delete;
    // desktop.sh sound-stop and sound-start; throw std::runtime_error when
    // they fail.
    void stop();
    void start();

    std::string sound; // "pulseaudio", or "disk" when none started
    std::string says;  // desktop.sh's line on the sound it set up

private:
    void desktopSh(const std::string &command) const;
    std::string dir_;
};

// What PulseAudio's sink plays, recorded from its monitor by parecord:
// interleaved stereo 16-bit frames at 44,100 Hz.
class SinkRecording {
public:
    // Starts parecord and returns once it delivers sound (the sink's silence
    // included); throws std::runtime_error when it cannot.
    explicit SinkRecording(const std::string &sink);
    ~SinkRecording();
    SinkRecording(const SinkRecording &) = delete;
    SinkRecording &operator=(const SinkRecording &) = delete;
    // Ends the recording and returns all of it.
    std::vector<std::int16_t> stop();

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::vector<char> bytes_; // written by reader_ until the pipe closes
    std::thread reader_;
};

} // namespace hh::test
