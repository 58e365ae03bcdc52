// Holds back what is written to the process's standard error (fd 2) for a
// while: libraries that print their own complaints (alsa-lib, the PulseAudio
// client, Wayland's) while SDL tries its drivers, when the caller reports the
// outcome itself. Only for moments when no other thread writes there.
#pragma once
#include <string>

namespace hh {

class HeldStderr {
public:
    HeldStderr();
    ~HeldStderr(); // puts standard error back
    HeldStderr(const HeldStderr &) = delete;
    HeldStderr &operator=(const HeldStderr &) = delete;

    // Puts standard error back and returns what was held (once; "" after).
    std::string release();

private:
    int saved_ = -1; // the real standard error
    int held_ = -1;  // where it went meanwhile
};

} // namespace hh
