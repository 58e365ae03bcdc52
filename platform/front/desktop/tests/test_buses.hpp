// The buses buses.sh started for ctest (their folder in VIGILO_TEST_BUSES):
// their addresses, a client of the test's own on each, and the calls the
// notification daemon logged.
#pragma once
#include <systemd/sd-bus.h>

#include <string>
#include <vector>

namespace hh::test {

struct TestBuses {
    std::string session, system; // D-Bus addresses
    std::string notificationsLog;
};
// Throws std::runtime_error when VIGILO_TEST_BUSES names no started buses.
TestBuses testBuses();

// A logind inhibitor as the login manager lists it.
struct Inhibitor {
    std::string what, who, why, mode;
    bool operator==(const Inhibitor &) const = default;
};

// The test's own connection to a bus; throws std::runtime_error on failure.
class BusClient {
public:
    explicit BusClient(const std::string &address);
    ~BusClient();
    BusClient(const BusClient &) = delete;
    BusClient &operator=(const BusClient &) = delete;
    // The login manager's inhibitors (ListInhibitors).
    std::vector<Inhibitor> inhibitors();
    // Has the mock login manager send PrepareForSleep(start).
    void prepareForSleep(bool start);

private:
    sd_bus *bus_ = nullptr;
};

// The calls the notification daemon logs from its construction on, one
// entry each ("Notify "app" 0 "icon" "summary" "body" ..."), without the time.
class CallLog {
public:
    explicit CallLog(std::string path);
    std::vector<std::string> entries() const;
    // The entries that begin with member.
    std::vector<std::string> calls(const std::string &member) const;

private:
    std::string path_;
    std::size_t from_ = 0;
};

} // namespace hh::test
