// sd-bus with its calls sent asynchronously, each answer taken by a function.
#include "bus.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace hh::desktop {

// What one call needs when its reply comes. It lives on the heap because call() returns long
// before that, and its slot's destroy callback frees it.
struct Bus::CallState {
    Bus *bus;
    Answer answer;
};

// The userdata of one signal match, freed with the slot kept in subscriptions_.
struct Bus::Subscription {
    std::function<void(sd_bus_message *)> onSignal;
};

std::string busError(const sd_bus_error *error) {
    if (!error || !sd_bus_error_is_set(error)) return "no reason given";
    // The name stands alone when the error carries no message; otherwise the two are joined as
    // "name: message".
    return std::string(error->name) + (error->message ? std::string(": ") + error->message : std::string());
}

std::string busError(int negativeErrno) { return std::strerror(-negativeErrno); }

std::unique_ptr<Bus> Bus::open(const std::string &address, bool system, std::string &error) {
    std::unique_ptr<Bus> b(new Bus());
    // Where sd-bus looks when no address is given.
    std::string where = address;
    // The address worked out here only goes into name_ for messages. With an empty address,
    // sd-bus's own open functions below do the lookup.
    const char *env = std::getenv(system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (where.empty() && env && *env)
        where = env;
    else if (where.empty() && system)
        where = "unix:path=/run/dbus/system_bus_socket";
    else if (where.empty() && runtime && *runtime)
        where = std::string("unix:path=") + runtime + "/bus";
    else if (where.empty())
        where = "none named: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set";
    b->name_ = std::string(system ? "the system bus" : "the session bus") + " (" + where + ")";
    int r = 0;
    if (address.empty()) {
        r = system ? sd_bus_open_system(&b->bus_) : sd_bus_open_user(&b->bus_);
    } else if ((r = sd_bus_new(&b->bus_)) >= 0 && (r = sd_bus_set_address(b->bus_, address.c_str())) >= 0 &&
               (r = sd_bus_set_bus_client(b->bus_, 1)) >= 0) {
        // Starting comes last, since the address and the bus-client mode must be set before it;
        // that mode makes sd-bus greet the bus and get a name there.
        r = sd_bus_start(b->bus_);
    }
    // Returning null destroys b, whose destructor releases a handle made before the failing step,
    // or skips it if bus_ is still null.
    if (r < 0) {
        error = b->name_ + " cannot be reached: " + busError(r);
        return nullptr;
    }
    return b;
}

Bus::~Bus() {
    // These slots are not floating and each holds a reference to the connection, so they go first;
    // releasing them also frees their Subscription objects.
    for (sd_bus_slot *s : subscriptions_) sd_bus_slot_unref(s);
    // Calls still waiting for their answer are dropped with the connection;
    // what was sent is written first.
    if (bus_) sd_bus_flush_close_unref(bus_);
}

int Bus::onReply(sd_bus_message *reply, void *userdata, sd_bus_error *) {
    auto *state = static_cast<CallState *>(userdata);
    // Counted down before the answer runs, so an answer that reads pending() or sends another call
    // finds the right number.
    state->bus->pending_--;
    const sd_bus_error *error = sd_bus_message_get_error(reply);
    if (error && sd_bus_error_is_set(error))
        state->answer(nullptr, error);
    else
        state->answer(reply, nullptr);
    return 1;
}

// Each step runs only if r is still nonnegative, so the first failure, that of append() included,
// reaches the error text. When this returns false, answer is never called.
bool Bus::call(const char *destination, const char *path, const char *interface, const char *member,
               const std::function<int(sd_bus_message *)> &append, Answer answer, std::string &error) {
    sd_bus_message *m = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &m, destination, path, interface, member);
    if (r >= 0 && append) r = append(m);
    sd_bus_slot *slot = nullptr;
    auto *state = new CallState{this, std::move(answer)};
    // The timeout of 0 means sd-bus's default; when it runs out, onReply gets an error message, so
    // pending_ still falls.
    if (r >= 0) r = sd_bus_call_async(bus_, &slot, m, onReply, state, 0);
    sd_bus_message_unref(m);
    if (r < 0) {
        // The destroy callback is not installed yet, so nothing else would free the state.
        delete state;
        error = std::string(interface) + "." + member + " could not be sent on " + name_ + ": " + busError(r);
        return false;
    }
    // The slot goes with its answer, or with the connection; the state with it.
    sd_bus_slot_set_destroy_callback(slot, [](void *p) { delete static_cast<CallState *>(p); });
    // Floating hands the slot to the connection. It must come before the unref, which would
    // otherwise drop the last reference and cancel the call.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    pending_++;
    return true;
}

int Bus::onSignal(sd_bus_message *message, void *userdata, sd_bus_error *) {
    static_cast<Subscription *>(userdata)->onSignal(message);
    // 0 lets sd-bus pass the same message on to other matching handlers.
    return 0;
}

bool Bus::subscribe(const char *sender, const char *path, const char *interface, const char *member,
                    std::function<void(sd_bus_message *)> onSignal, std::string &error) {
    auto *sub = new Subscription{std::move(onSignal)};
    sd_bus_slot *slot = nullptr;
    int r = sd_bus_match_signal_async(bus_, &slot, sender, path, interface, member, Bus::onSignal, nullptr, sub);
    if (r < 0) {
        delete sub;
        error = std::string("the signal ") + interface + "." + member + " cannot be followed on " + name_ + ": " +
                busError(r);
        return false;
    }
    sd_bus_slot_set_destroy_callback(slot, [](void *p) { delete static_cast<Subscription *>(p); });
    // Unlike a call's slot, this one keeps its reference here, as dropping it would end the match.
    subscriptions_.push_back(slot);
    return true;
}

bool Bus::process(std::string &error) {
    for (;;) {
        // A positive result means some work was done and more may wait; 0 means nothing is left to
        // do now.
        int r = sd_bus_process(bus_, nullptr);
        if (r == 0) return true;
        if (r < 0) {
            error = name_ + " was lost: " + busError(r);
            return false;
        }
    }
}

bool Bus::settle(std::chrono::milliseconds most) {
    auto until = std::chrono::steady_clock::now() + most;
    // The answer may come after this gives up: it keeps its own flag.
    auto pinged = std::make_shared<bool>(false);
    std::string error;
    if (!call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping", nullptr,
            [pinged](sd_bus_message *, const sd_bus_error *) { *pinged = true; }, error))
        return false;
    for (;;) {
        if (!process(error)) return false;
        // The bus delivers in order, so signals sent before the ping's reply have been handled by
        // now. Calls sent by answers during this loop count in pending_ too and must also finish.
        if (*pinged && pending_ == 0) return true;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
        // Checked after process(), so even a `most` of 0 gets one pass over what has already come.
        if (left.count() <= 0) return false;
        // Wakes on traffic or when the time is up; either way the loop processes once more before
        // giving up.
        if (sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count())) < 0) return false;
    }
}

} // namespace hh::desktop
