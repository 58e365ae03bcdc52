// A library's player thread (the WAV and MP3 players, the audio helper's
// voices): a thread of the calling program that runs its pass over and over
// until it is asked to quit, and after a pass with nothing to play sleeps
// until it is woken.
#pragma once
#include <psptypes.h>

#include <functional>

namespace hh::libs {

class PlayerThread {
public:
    enum class Pass { Played, Idle }; // Idle: sleep until woken

    // pass runs on the thread, over and over; end runs on the thread after
    // its last pass (to give back what the passes took).
    struct Body {
        std::function<Pass()> pass;
        std::function<void()> end;
    };

    // Creates and starts the thread; 0, or the error of the call that failed.
    int start(const char *name, Body body);
    bool running() const { return id_ >= 0; }
    void wake() const;
    // The thread ends after the pass under way.
    void requestQuit() { quit_ = true; }
    // Waits for a thread asked to quit to end and deletes it; it can then be
    // started again.
    void join();
    void stop() {
        requestQuit();
        join();
    }

private:
    static int entry(SceSize length, void *args);

    SceUID id_ = -1;
    bool quit_ = false;
    Body body_;
};

} // namespace hh::libs
