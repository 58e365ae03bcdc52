// What the desktop is told of the handheld: a notification while an alarm
// rings (its time, how to stop it, how late it rang), withdrawn when it stops;
// and, while an alarm is set, the login manager's inhibitors that keep the
// host awake for it. A front end beside the window, on D-Bus (sd-bus). Without
// a session bus there are no notifications, without a system bus and login
// manager no inhibitors: each is said once on stderr, and the run goes on.
#pragma once
#include "../../host/frontend.hpp"
#include "../../host/machine.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hh {

struct DesktopOptions {
    std::string appName = "Vigilo handheld"; // who notifies and who holds the inhibitors
    std::string icon = "vigilo-handheld";    // the icon's name and the desktop entry's
    // The keyboard's key for a button of the handheld ("Z" for SQUARE), to
    // say how to stop the alarm; empty, or null: say the buttons only.
    std::function<std::string(std::uint32_t button)> keyOf;
    // D-Bus addresses of the buses; empty: the user's session bus and the
    // system bus, where the environment says.
    std::string sessionBus, systemBus;
};

class DesktopNotifier : public FrontEnd {
public:
    // Connects to both buses; one that cannot be reached is said on stderr.
    explicit DesktopNotifier(DesktopOptions options = {});
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier &) = delete;
    DesktopNotifier &operator=(const DesktopNotifier &) = delete;

    void frame(const FrameInfo &info) override;
    void poll(Machine &) override;
    bool wantsPixels() const override { return false; }
    // Withdraws the notification, lets the inhibitors go and waits (1 s at
    // most) for the desktop to have heard it.
    void detach(Machine &) override;

    // A plain notification that goes away by itself.
    void tell(const std::string &summary, const std::string &body);

    // Processes what the buses have sent until every call made has been
    // answered (waiting `most` at most); false when that did not happen.
    bool settle(std::chrono::milliseconds most = std::chrono::milliseconds(2000));
    // The alarm's notification on the desktop now (its id), 0 for none.
    std::uint32_t ringNotification() const;
    // Whether the idle inhibitor and the sleep delay inhibitor are held, and
    // how often the host slept, as the login manager said.
    bool idleInhibited() const;
    bool sleepDelayed() const;
    std::uint64_t hostSleeps() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hh
