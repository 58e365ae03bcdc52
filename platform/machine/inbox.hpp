// What other host threads ask of the machine. Everything in the machine
// belongs to the one host thread that runs it; another thread (the launcher's
// signal thread, a test) posts a message here, and the run loop runs it on
// its own thread at its next step. The machine's one lock is this queue's.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace hh {

class Inbox {
public:
    // From any thread.
    void post(std::function<void()> message);
    // On the machine's thread: runs what was posted, in order.
    void drain();

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> messages_;
    std::atomic<bool> any_{false}; // so that an empty inbox costs the loop no lock
};

} // namespace hh
