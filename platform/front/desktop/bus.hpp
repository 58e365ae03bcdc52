// A D-Bus connection (sd-bus) for a front end that must never wait on it:
// calls are sent at once and their answers taken as they come, whenever
// process() runs; process() never blocks.
#pragma once
#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hh::desktop {

class Bus {
public:
    // Connects to the bus at address, a D-Bus address such as
    // "unix:path=/run/user/1000/bus"; empty: the user's session bus or, with
    // system, the system bus, where the environment says. Null when it cannot
    // be reached: error says which bus and why.
    static std::unique_ptr<Bus> open(const std::string &address, bool system, std::string &error);
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // "the session bus (unix:path=...)": which bus this is, for messages.
    const std::string &name() const { return name_; }

    // The answer to a call: the reply, or null and the error.
    using Answer = std::function<void(sd_bus_message *reply, const sd_bus_error *error)>;
    // Sends a method call whose arguments append() adds; answer is called
    // from process() when its reply or error comes. False, with error set,
    // when it cannot be sent.
    bool call(const char *destination, const char *path, const char *interface, const char *member,
              const std::function<int(sd_bus_message *)> &append, Answer answer, std::string &error);
    // Calls onSignal from process() for each signal of that name sent by
    // destination; the subscription lasts as long as the Bus.
    bool subscribe(const char *sender, const char *path, const char *interface, const char *member,
                   std::function<void(sd_bus_message *)> onSignal, std::string &error);

    // Takes every message that has come, without waiting. False when the
    // connection is lost (error says why).
    bool process(std::string &error);
    // Processes what the bus has sent until every call sent so far has been
    // answered and a round trip to the bus has been made, so that every signal
    // sent before now has been taken: waits at most `most`. False when that
    // did not happen in time or the connection is lost.
    bool settle(std::chrono::milliseconds most);
    // Calls sent and not yet answered.
    int pending() const { return pending_; }

private:
    Bus() = default;
    struct CallState;
    struct Subscription;
    static int onReply(sd_bus_message *reply, void *userdata, sd_bus_error *);
    static int onSignal(sd_bus_message *message, void *userdata, sd_bus_error *);
    sd_bus *bus_ = nullptr;
    std::string name_;
    int pending_ = 0;
    std::vector<sd_bus_slot *> subscriptions_;
};

// What a D-Bus error or an errno says, in a few words.
std::string busError(const sd_bus_error *error);
std::string busError(int negativeErrno);

} // namespace hh::desktop
