#include "guest_runner.hpp"

#include "host/machine.hpp"

#include <cstdio>

namespace hh::bench {

int runAsGuest(const std::filesystem::path &ms0, const std::filesystem::path &flash0, std::function<int()> fn) {
    MachineConfig config;
    config.ms0 = ms0;
    config.flash0 = flash0;
    config.clock = DateTime{2026, 12, 17, 7, 0, 0};
    config.virtualTime = true;
    config.launch.clear();
    config.systemMenu = false;
    // A benchmark of a host-side piece (the mixer, the decoder) runs on this
    // thread for its minimum time and more on a loaded host without calling
    // the handheld: that is no livelock here.
    config.spinLimitSeconds = 3600;
    Machine machine(config);
    int result = -1;
    machine.at(0, [&result, fn](Machine &m) {
        m.startBuiltinThread("bench", "bench", 0x20, 0x10000, [&m, &result, fn] {
            result = fn();
            m.quit();
            return 0;
        });
    });
    const int status = machine.run();
    if (status != RunOk) {
        std::fprintf(stderr, "bench: the handheld run ended with status %d; see the messages above\n", status);
        return -1;
    }
    return result;
}

} // namespace hh::bench
