// hh::locked, the lock of a system call: the body runs with its owner's mutex
// held (the board's is the kernel's), and the lock is free again however the
// body ends: with a result, after releasing it itself to wait, or by a throw.
#include "host/locked.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace {

struct State {
    std::mutex mutex;
};
struct Board {
    State kernel; // as the board: everything under the kernel's lock
};

// Whether another thread finds the mutex held.
bool heldElsewhere(std::mutex &m) {
    return std::async(std::launch::async,
                      [&m] {
                          if (!m.try_lock()) return true;
                          m.unlock();
                          return false;
                      })
        .get();
}

} // namespace

TEST(Locked, HoldsTheOwnersMutexForTheBodyAndReleasesItHoweverTheBodyEnds) {
    State s;
    Board b;
    bool held = false;
    EXPECT_EQ(hh::locked(s, [&](State &x) { return held = heldElsewhere(x.mutex), 7; }), 7);
    EXPECT_TRUE(held);
    EXPECT_FALSE(heldElsewhere(s.mutex));

    held = false;
    hh::locked(b, [&](Board &x) { held = heldElsewhere(x.kernel.mutex); });
    EXPECT_TRUE(held) << "a board is locked by its kernel's mutex";
    EXPECT_FALSE(heldElsewhere(b.kernel.mutex));

    // A body that waits releases the lock itself and may end without it.
    bool freeWhileWaiting = false;
    hh::locked(s, [&](State &x, hh::Lock &lock) {
        lock.unlock();
        freeWhileWaiting = !heldElsewhere(x.mutex);
    });
    EXPECT_TRUE(freeWhileWaiting);
    EXPECT_FALSE(heldElsewhere(s.mutex));

    // A thread that must end unwinds through the body.
    EXPECT_THROW(hh::locked(s, [](State &) -> int { throw std::runtime_error("killed"); }), std::runtime_error);
    EXPECT_FALSE(heldElsewhere(s.mutex));
}
