// Desktop notifications through the freedesktop notification interface
// (org.freedesktop.Notifications on the session bus). A failure is said once
// on stderr and ends the notifications; it never stops the run.
#pragma once
#include "bus.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hh::desktop {

class Notifications {
public:
    Notifications(std::unique_ptr<Bus> bus, std::string appName, std::string icon);

    // Shows a notification; an urgent one stays until it is withdrawn.
    // shown is given its id once the desktop has it.
    void show(const std::string &summary, const std::string &body, bool urgent,
              std::function<void(std::uint32_t id)> shown);
    void withdraw(std::uint32_t id);

    void process();
    bool settle(std::chrono::milliseconds most) { return !failed_ && bus_->settle(most); }

private:
    void fail(const std::string &why);
    std::unique_ptr<Bus> bus_;
    std::string appName_, icon_;
    bool failed_ = false;
};

} // namespace hh::desktop
