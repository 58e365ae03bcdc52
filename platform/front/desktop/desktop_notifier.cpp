// The desktop notifier: follows the alarm in the frames it is given and tells
// the session's notification daemon and the login manager.
#include "desktop_notifier.hpp"

#include "notifications.hpp"
#include "ring_notice.hpp"
#include "sleep_guard.hpp"

#include "../../host/alarm_notice.hpp"

#include <cstdio>

namespace hh {

using desktop::Bus;
using desktop::Notifications;
using desktop::SleepGuard;

namespace {

// One ring's notification: its id once the desktop has it, and whether the
// ring has ended (an id that comes after that is withdrawn at once).
struct Ring {
    // 0 until the notification's id has come back.
    std::uint32_t id = 0;
    bool ended = false;
};

} // namespace

// Compares each frame with the state kept here and acts only on changes. The ring is shared with
// the callback that receives its id, since that may run after the ring has ended.
struct DesktopNotifier::Impl {
    DesktopOptions options;
    std::unique_ptr<Notifications> notifications; // null: no session bus
    std::unique_ptr<SleepGuard> guard;            // null: no system bus
    bool ringing = false;
    std::shared_ptr<Ring> ring;
    std::uint64_t armedAtUs = 0; // the alarm the inhibitors are held for

    void followRing(const FrameInfo &f) {
        // Only the start and the end of a ring matter; the frames between them change nothing.
        if (f.alarm.ringing == ringing) return;
        ringing = f.alarm.ringing;
        if (ringing) {
            // The callback keeps its own pointer r, so a late id goes to the ring it was asked
            // for, even if `ring` has since been reset or replaced.
            auto r = ring = std::make_shared<Ring>();
            if (!notifications) return;
            bool slept = guard && guard->sleepsSinceHold() > 0;
            desktop::RingNotice n = desktop::ringNotice(f.alarm, options.keyOf, slept);
            notifications->show(n.summary, n.body, true, [this, r](std::uint32_t id) {
                r->id = id;
                // The ring ended before its id was known, so endRing() had nothing to withdraw and
                // it is done here.
                if (r->ended) notifications->withdraw(id);
            });
        } else {
            endRing();
        }
    }

    void endRing() {
        if (!ring) return;
        ring->ended = true;
        if (notifications && ring->id) notifications->withdraw(ring->id);
        // Drops only this reference; a callback still waiting for the id holds another.
        ring.reset();
    }

    void followAlarm(const FrameInfo &f) {
        if (!guard) return;
        // An alarm moved to another time is held again, because the text given to hold() names the
        // time. armedAtUs may be stale after a release, which holding() covers.
        if (f.alarmArmed && (!guard->holding() || f.alarmAtUs != armedAtUs)) {
            armedAtUs = f.alarmAtUs;
            guard->hold("An alarm is set for " + clockHourMinute(alarmRtcUs(f)));
        } else if (!f.alarmArmed && guard->holding()) {
            guard->release();
        }
    }

    void process() {
        if (notifications) notifications->process();
        if (guard) guard->process();
    }
};

// Either bus may be missing without failing the construction: its member stays null, a message is
// given, and the other bus is still tried.
DesktopNotifier::DesktopNotifier(DesktopOptions options) : impl_(std::make_unique<Impl>()) {
    Impl &d = *impl_;
    d.options = std::move(options);
    std::string error;
    if (auto bus = Bus::open(d.options.sessionBus, false, error))
        d.notifications = std::make_unique<Notifications>(std::move(bus), d.options.appName, d.options.icon);
    else
        std::fprintf(stderr,
                     "handheld: no desktop notifications: %s; an alarm rings in the window only (run the handheld "
                     "in a desktop session, or set DBUS_SESSION_BUS_ADDRESS)\n",
                     error.c_str());
    if (auto bus = Bus::open(d.options.systemBus, true, error))
        d.guard = std::make_unique<SleepGuard>(std::move(bus), d.options.appName);
    else
        desktop::sayMaySleep(error);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::frame(const FrameInfo &info) {
    // process() comes last, after both steps have made their calls for this frame.
    impl_->followAlarm(info);
    impl_->followRing(info);
    impl_->process();
}

// There is no frame to compare here, so the ring and alarm state stay as they are and only
// messages are handled.
void DesktopNotifier::poll(Machine &) { impl_->process(); }

void DesktopNotifier::detach(Machine &) {
    Impl &d = *impl_;
    // Cleared so that a ringing frame after this counts as a new ring and gets its own
    // notification.
    d.ringing = false;
    d.endRing();
    if (d.guard) d.guard->release();
    settle(std::chrono::milliseconds(1000));
}

void DesktopNotifier::tell(const std::string &summary, const std::string &body) {
    // With no callback the id is not kept, so this class does not withdraw the message later.
    if (impl_->notifications) impl_->notifications->show(summary, body, false, nullptr);
}

bool DesktopNotifier::settle(std::chrono::milliseconds most) {
    Impl &d = *impl_;
    bool settled = true;
    if (d.notifications) settled = d.notifications->settle(most) && settled;
    // settle() stands before the &&, so the guard is settled even if the notifications were not.
    // Each is given the whole of `most`: 1000 ms means up to 1000 for each, one after the other.
    if (d.guard) settled = d.guard->settle(most) && settled;
    return settled;
}

// 0 covers both no ring and a ring whose id has not come yet.
std::uint32_t DesktopNotifier::ringNotification() const { return impl_->ring ? impl_->ring->id : 0; }

bool DesktopNotifier::idleInhibited() const { return impl_->guard && impl_->guard->idleHeld(); }

bool DesktopNotifier::sleepDelayed() const { return impl_->guard && impl_->guard->delayHeld(); }

std::uint64_t DesktopNotifier::hostSleeps() const { return impl_->guard ? impl_->guard->sleeps() : 0; }

} // namespace hh
