#include "guest_runner.hpp"

#include "kernel/machine_impl.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

namespace hh::bench {

int runAsGuest(const std::filesystem::path &ms0, const std::filesystem::path &flash0, std::function<int()> fn) {
    MachineConfig config;
    config.ms0 = ms0;
    config.flash0 = flash0;
    config.clock = DateTime{2026, 12, 17, 7, 0, 0};
    config.virtualTime = true;
    config.launch.clear();
    config.systemMenu = false;
    Machine machine(config);
    Machine::Impl &m = machine.impl();

    int result = -1;
    machine.at(0, [&m, &result, fn](Machine &) {
        std::lock_guard<std::mutex> lock(m.kernel.mutex);
        // A user-mode module of its own, as a program would have.
        auto module = std::make_unique<Module>();
        module->id = m.loader.nextId++;
        module->name = "bench";
        module->builtin = true;
        module->dir = "ms0:/";
        Module *owner = module.get();
        m.loader.modules.emplace(module->id, std::move(module));
        SceUID id = m.kernel.create("bench", 0x20, 0x10000, 0x80000000u, owner);
        Thread *t = m.kernel.find(id);
        t->hostEntry = [&m, &result, fn] {
            result = fn();
            m.self.quit();
            return 0;
        };
        t->deleteOnExit = true;
        m.kernel.start(t, nullptr, 0);
    });
    const int status = machine.run();
    if (status != RunOk) {
        std::fprintf(stderr, "bench: the handheld run ended with status %d; see the messages above\n", status);
        return -1;
    }
    return result;
}

} // namespace hh::bench
