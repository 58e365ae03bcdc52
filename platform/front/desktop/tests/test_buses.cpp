/*
 * Gives the tests an outside view of what the notifier did on the buses. testBuses turns a folder
 * from the environment into two addresses and a log path. A BusClient then makes blocking calls on
 * its own connection, to list inhibitors or have a sleep signal sent, while a CallLog reads the
 * daemon's log from where it ended at construction. Create the log before the calls it should see.
 * Bus failures surface as exceptions carrying sd-bus's error text.
 */
#include "test_buses.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace hh::test {

namespace {

// A file that cannot be opened reads as empty, so a log not yet written counts as size 0.
std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// sd-bus returns a negative errno on failure, hence the sign change for strerror.
void check(int r, const std::string &what) {
    if (r < 0) throw std::runtime_error("test bus client: " + what + " failed: " + std::strerror(-r));
}

} // namespace

TestBuses testBuses() {
    const char *dir = std::getenv("VIGILO_TEST_BUSES");
    if (!dir || !*dir || !std::filesystem::exists(std::string(dir) + "/session_bus"))
        throw std::runtime_error("no test buses: VIGILO_TEST_BUSES names no folder started by "
                                 "tests/support/buses.sh start DIR (ctest starts it before these tests)");
    std::string d = dir;
    return {"unix:path=" + d + "/session_bus", "unix:path=" + d + "/system_bus", d + "/notifications.log"};
}

// The address and the bus client flag must be set before the start; the flag makes the connection
// register with the bus daemon and get a name.
BusClient::BusClient(const std::string &address) {
    check(sd_bus_new(&bus_), "sd_bus_new");
    check(sd_bus_set_address(bus_, address.c_str()), "setting the address " + address);
    check(sd_bus_set_bus_client(bus_, 1), "sd_bus_set_bus_client");
    check(sd_bus_start(bus_), "connecting to " + address);
}

BusClient::~BusClient() { sd_bus_flush_close_unref(bus_); }

std::vector<Inhibitor> BusClient::inhibitors() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply, "");
    // The message is copied out before the error is freed, and only then may check throw.
    std::string why = error.message ? error.message : "";
    sd_bus_error_free(&error);
    check(r, "ListInhibitors (" + why + ")");
    std::vector<Inhibitor> all;
    check(sd_bus_message_enter_container(reply, 'a', "(ssssuu)"), "reading ListInhibitors");
    const char *what, *who, *reason, *mode;
    std::uint32_t uid, pid;
    // The read gives a positive result for each entry, 0 at the array's end and a negative one on
    // error. The strings point into the reply, so they are copied before it is released; r is
    // checked after that, so a read error does not leak the reply.
    while ((r = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &reason, &mode, &uid, &pid)) > 0)
        all.push_back({what, who, reason, mode});
    sd_bus_message_unref(reply);
    check(r, "reading ListInhibitors");
    return all;
}

void BusClient::prepareForSleep(bool start) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The mock's EmitSignal takes interface, signal, signature and an array of variants: here 1
    // element of type "b".
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                               "EmitSignal", &error, nullptr, "sssav", "org.freedesktop.login1.Manager",
                               "PrepareForSleep", "b", 1, "b", start ? 1 : 0);
    std::string why = error.message ? error.message : "";
    sd_bus_error_free(&error);
    check(r, "EmitSignal PrepareForSleep (" + why + ")");
}

// from_ is computed from path_, so path_ must stay declared first.
CallLog::CallLog(std::string path) : path_(std::move(path)), from_(readAll(path_).size()) {}

std::vector<std::string> CallLog::entries() const {
    // Each entry begins with its time on a line of its own; a body's line
    // breaks continue it.
    static const std::regex start(R"(^[0-9]+\.[0-9]+ )");
    std::vector<std::string> all;
    std::istringstream in(readAll(path_).substr(from_));
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // "12.345 Notify ..." is stored as "Notify ...". A line without a time joins the entry
        // before it, or is dropped when there is none.
        if (std::regex_search(line, m, start))
            all.push_back(line.substr(m.length()));
        else if (!all.empty())
            all.back() += "\n" + line;
    }
    return all;
}

std::vector<std::string> CallLog::calls(const std::string &member) const {
    std::vector<std::string> found;
    // The added space makes the whole name match, and rfind from position 0 looks at the entry's
    // start only.
    for (const std::string &e : entries())
        if (e.rfind(member + " ", 0) == 0) found.push_back(e);
    return found;
}

} // namespace hh::test
