// logind's Inhibit: the descriptor it returns holds the inhibitor until closed.
#include "sleep_guard.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace hh::desktop {

namespace {

const char *const kService = "org.freedesktop.login1";
const char *const kPath = "/org/freedesktop/login1";
const char *const kManager = "org.freedesktop.login1.Manager";

} // namespace

// Subscribes before any lock can be taken, so a suspend is heard from the first hold on. The
// handler keeps this, which is one reason the guard is not copyable.
SleepGuard::SleepGuard(std::unique_ptr<Bus> bus, std::string who) : bus_(std::move(bus)), who_(std::move(who)) {
    std::string error;
    if (!bus_->subscribe(
            kService, kPath, kManager, "PrepareForSleep",
            [this](sd_bus_message *m) {
                // sd-bus stores a "b" as an int, so reading into a bool would write past it.
                int start = 0;
                if (sd_bus_message_read(m, "b", &start) >= 0) prepareForSleep(start != 0);
            },
            error))
        fail(error);
}

SleepGuard::~SleepGuard() { release(); }

// Both locks go as well: process() stops after a failure, so PrepareForSleep would no longer be
// heard and a delay lock still held would hold up a suspend.
void SleepGuard::fail(const std::string &why) {
    if (failed_) return;
    failed_ = true;
    drop(idle_);
    drop(delay_);
    sayMaySleep(why);
}

void sayMaySleep(const std::string &why) {
    std::fprintf(stderr,
                 "handheld: the computer may go to sleep with an alarm set: %s; keep it awake yourself, for "
                 "example: systemd-inhibit --what=idle:sleep %s\n",
                 why.c_str(), program_invocation_short_name);
}

// Each request gets its own wanted flag, shared with its answer. If the lock is dropped or taken
// again before the reply, the old flag is false and the late descriptor cannot overwrite the newer
// one.
void SleepGuard::take(Lock &lock, const char *what, const char *mode) {
    drop(lock);
    if (failed_) return;
    auto wanted = std::make_shared<bool>(true);
    lock.wanted = wanted;
    Lock *into = &lock;
    auto answer = [this, into, wanted, what](sd_bus_message *reply, const sd_bus_error *error) {
        // A refusal is said even when the lock was let go before it came: the
        // next alarm would meet the same refusal.
        if (!reply)
            return fail(std::string("the login manager's Inhibit(\"") + what + "\") on " + bus_->name() +
                        " failed: " + busError(error));
        if (!*wanted) return; // let go before it came: the reply's descriptor closes with it
        int fd = -1;
        int r = sd_bus_message_read(reply, "h", &fd);
        // The message owns the descriptor it carries and closes it when freed, so a duplicate is
        // kept. Close-on-exec keeps a child program from holding the inhibitor on after this one
        // lets go.
        if (r >= 0 && (fd = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) r = -errno;
        if (r < 0)
            return fail(std::string("the login manager's Inhibit(\"") + what + "\") on " + bus_->name() +
                        " gave no descriptor: " + busError(r));
        into->fd = fd;
    };
    std::string error;
    std::string why = why_;
    auto append = [&](sd_bus_message *m) {
        return sd_bus_message_append(m, "ssss", what, who_.c_str(), why.c_str(), mode);
    };
    if (!bus_->call(kService, kPath, kManager, "Inhibit", append, answer, error)) fail(error);
}

// Clears both a pending request and a held descriptor, and may be called repeatedly: an fd of -1
// is not closed.
void SleepGuard::drop(Lock &lock) {
    if (lock.wanted) *lock.wanted = false;
    lock.wanted.reset();
    if (lock.fd >= 0) close(lock.fd);
    lock.fd = -1;
}

// Restarts the count since the hold, while sleeps_ keeps the total.
void SleepGuard::hold(const std::string &why) {
    why_ = why;
    holding_ = true;
    sleepsSinceHold_ = 0;
    take(idle_, "idle", "block");
    take(delay_, "sleep", "delay");
}

void SleepGuard::release() {
    holding_ = false;
    drop(idle_);
    drop(delay_);
}

// Called with true before the suspend and false after the wake, and a sleep counts only on the
// wake. After hold, true leaves sleepsSinceHold_ at 0 and false makes it 1. A release in between
// clears holding_, so the delay is not taken again.
void SleepGuard::prepareForSleep(bool start) {
    if (start) {
        // The suspend waits for every delay inhibitor: let it go now.
        drop(delay_);
        return;
    }
    sleeps_++;
    sleepsSinceHold_++;
    if (holding_) take(delay_, "sleep", "delay");
}

void SleepGuard::process() {
    std::string error;
    if (!failed_ && !bus_->process(error)) fail(error);
}

} // namespace hh::desktop
