// Keeps the host awake for an alarm through the login manager (logind,
// org.freedesktop.login1 on the system bus): an idle inhibitor that blocks the
// idle actions (blanking, locking, suspending on idle), and a sleep inhibitor
// in delay mode that makes a suspend the user asks for known first
// (PrepareForSleep): it is let go at once, so the suspend goes ahead, and
// taken again on waking. A failure is said once on stderr and ends the guard;
// it never stops the run.
#pragma once
#include "bus.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace hh::desktop {

class SleepGuard {
public:
    SleepGuard(std::unique_ptr<Bus> bus, std::string who);
    ~SleepGuard();
    SleepGuard(const SleepGuard &) = delete;
    SleepGuard &operator=(const SleepGuard &) = delete;

    // Holds both inhibitors, given why (in place of those held before).
    void hold(const std::string &why);
    void release();
    bool holding() const { return holding_; }

    // Whether each inhibitor's descriptor is held now (taken and answered).
    bool idleHeld() const { return idle_.fd >= 0; }
    bool delayHeld() const { return delay_.fd >= 0; }
    // Times the host slept (PrepareForSleep) since the guard began, and since
    // it was last held.
    std::uint64_t sleeps() const { return sleeps_; }
    std::uint64_t sleepsSinceHold() const { return sleepsSinceHold_; }

    void process();
    bool settle(std::chrono::milliseconds most) { return !failed_ && bus_->settle(most); }

private:
    // One inhibitor: its descriptor once the answer comes, and whether it is
    // still wanted (an answer to a request given up is let go).
    struct Lock {
        int fd = -1;
        std::shared_ptr<bool> wanted;
    };
    void take(Lock &lock, const char *what, const char *mode);
    void drop(Lock &lock);
    void prepareForSleep(bool start);
    void fail(const std::string &why);
    std::unique_ptr<Bus> bus_;
    std::string who_, why_;
    bool holding_ = false, failed_ = false;
    Lock idle_, delay_;
    std::uint64_t sleeps_ = 0, sleepsSinceHold_ = 0;
};

// Says on stderr, once a guard cannot be had, that the computer may sleep
// with an alarm set and how to keep it awake (the program named as it was run).
void sayMaySleep(const std::string &why);

} // namespace hh::desktop
