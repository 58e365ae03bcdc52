// Notify and CloseNotification, sent without waiting for the desktop.
#include "notifications.hpp"

#include <cstdio>

namespace hh::desktop {

namespace {

const char *const kService = "org.freedesktop.Notifications";
const char *const kPath = "/org/freedesktop/Notifications";

} // namespace

Notifications::Notifications(std::unique_ptr<Bus> bus, std::string appName, std::string icon)
    : bus_(std::move(bus)), appName_(std::move(appName)), icon_(std::move(icon)) {}

// The first failure latches failed_, and later reasons are dropped. With several calls in flight
// when the daemon goes, each reply may fail, yet stderr gets one line. From then on show,
// withdraw, process and settle do nothing.
void Notifications::fail(const std::string &why) {
    if (failed_) return;
    failed_ = true;
    std::fprintf(stderr,
                 "handheld: no desktop notifications: %s; an alarm rings in the window only (start a notification "
                 "daemon in the desktop session to have them)\n",
                 why.c_str());
}

void Notifications::show(const std::string &summary, const std::string &body, bool urgent,
                         std::function<void(std::uint32_t id)> shown) {
    if (failed_) return;
    const std::uint8_t urgency = urgent ? 2 : 1;
    // The arguments must match the signature one for one. The 0u replaces no earlier notification,
    // the 0 after the body is the length of an empty action array, and the 2 counts the hints,
    // each a key, a type and a value. The last number is the expiry: 0 is never, -1 leaves it to
    // the desktop.
    auto append = [&](sd_bus_message *m) {
        // No actions; the desktop entry names the program; no expiry for an urgent one.
        return sd_bus_message_append(m, "susssasa{sv}i", appName_.c_str(), 0u, icon_.c_str(), summary.c_str(),
                                     body.c_str(), 0, 2, "urgency", "y", urgency, "desktop-entry", "s", icon_.c_str(),
                                     urgent ? 0 : -1);
    };
    // Runs when the reply is processed, after show has returned, so it owns its copy of shown.
    // append borrows locals by reference and must not outlive this call.
    auto answer = [this, shown = std::move(shown)](sd_bus_message *reply, const sd_bus_error *error) {
        std::uint32_t id = 0;
        if (!reply) return fail(std::string(kService) + ".Notify on " + bus_->name() + " failed: " + busError(error));
        if (int r = sd_bus_message_read(reply, "u", &id); r < 0)
            return fail(std::string(kService) + ".Notify on " + bus_->name() + " answered no id: " + busError(r));
        if (shown) shown(id);
    };
    std::string error;
    if (!bus_->call(kService, kPath, kService, "Notify", append, answer, error)) fail(error);
}

void Notifications::withdraw(std::uint32_t id) {
    // An id of 0 stands for no notification, so nothing is sent for it.
    if (failed_ || id == 0) return;
    auto answer = [this](sd_bus_message *reply, const sd_bus_error *error) {
        if (!reply)
            fail(std::string(kService) + ".CloseNotification on " + bus_->name() + " failed: " + busError(error));
    };
    std::string error;
    if (!bus_->call(
            kService, kPath, kService, "CloseNotification",
            [id](sd_bus_message *m) { return sd_bus_message_append(m, "u", id); }, answer, error))
        fail(error);
}

void Notifications::process() {
    std::string error;
    if (!failed_ && !bus_->process(error)) fail(error);
}

} // namespace hh::desktop
