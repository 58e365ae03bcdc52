// Contexts of one host thread: the guest threads run as fibers on the host
// thread of the driver, each on a stack of its own, and switch only to and from
// the driver's context.
//
// What a host thread keeps for itself and a guest thread must keep for its own
// (the exceptions being thrown and caught, errno, the floating-point control
// words) moves with each switch. The address and thread sanitizers are told of
// every switch.
#pragma once
#include <cstddef>

namespace hh {

class Fiber {
public:
    using Entry = void (*)(void *arg);

    // The context of the calling host thread; it switches to fibers and they
    // switch back to it.
    Fiber();
    // A fiber that runs entry(arg) when first switched to, on a stack of
    // stackSize bytes (committed only as it is used) with a guard page below.
    // entry never returns: it ends with finish().
    Fiber(Entry entry, void *arg, std::size_t stackSize);
    ~Fiber();
    Fiber(const Fiber &) = delete;
    Fiber &operator=(const Fiber &) = delete;

    // From this context, which runs, to `to`; returns when one switches back.
    void switchTo(Fiber &to);
    // Ends this fiber, which runs, for good and switches to `to`. Nothing may
    // be left on its stack that needs destroying.
    [[noreturn]] void finish(Fiber &to);
    bool finished() const { return finished_; }

    // The stack of a fiber that guest threads get, whatever size they ask for
    // (theirs is only counted): the size a host thread gets.
    static constexpr std::size_t kStackSize = 8u << 20;

private:
    void *sp_ = nullptr;                // the saved context (its stack pointer, or its ucontext)
    void *stack_ = nullptr;             // the mapping: guard page, then the stack
    std::size_t mapped_ = 0;            // its length
    const void *stackBottom_ = nullptr; // the usable stack, for the address sanitizer
    std::size_t stackSize_ = 0;
    void *tsan_ = nullptr;  // the thread sanitizer's fiber
    Fiber *from_ = nullptr; // the context that last switched here
    bool ownsTsan_ = false;
    bool finished_ = false;
    Entry entry_ = nullptr;
    void *arg_ = nullptr;

    static void start(void *self);
    void jump(Fiber &to, bool ending);
};

} // namespace hh
