// What other host threads ask of the machine. Everything in the machine
// belongs to the one host thread that runs it; another thread (the launcher's
// signal thread, a test) posts a message here, and the core runs it on its
// own thread at its next step (the core's runUntil drains it). A post
// wakes the driver from its wait for the wall clock, so that it is taken at
// once. The machine's one lock is this
// queue's.
#pragma once
#include "host/wall_clock.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace hh {

class Inbox {
public:
    // From any thread: queues message and wakes the clock the driver waits on.
    void post(std::function<void()> message);
    // On the machine's thread: runs what was posted, in order.
    void drain();
    // On the machine's thread: the clock whose wait a post ends.
    void wakes(std::shared_ptr<WallClock> clock);

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> messages_;
    std::shared_ptr<WallClock> clock_;
    std::atomic<bool> any_{false}; // so that an empty inbox costs the loop no lock
};

} // namespace hh
