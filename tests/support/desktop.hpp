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
