// The Board record whole: the kernel, the devices, the loader, the power state
// and the trace of the machine that runs. Included only by the board's own
// files in platform/machine/ (core.hpp extends it) and its driver's; the calls
// see the running machine's parts through board.hpp.
// Everything here belongs to the host thread that runs the machine.
#pragma once
#include "board.hpp"
#include "devices/audio.hpp"
#include "devices/ctrl.hpp"
#include "devices/display.hpp"
#include "devices/storage.hpp"
#include "devices/syscon.hpp"
#include "host/machine.hpp"
#include "kernel/kernel.hpp"
#include "loader/loader.hpp"

#include <fstream>
#include <functional>
#include <string>

namespace hh {

struct Board {
    explicit Board(MachineConfig c);
    ~Board();

    MachineConfig config;
    Kernel kernel;
    Display display;
    Audio audio;
    Storage storage;
    Loader loader;
    Syscon syscon;
    Ctrl ctrl;

    Power power = Power::Standby;
    PowerRequest request = PowerRequest::None;
    std::ofstream trace; // open when guest calls are traced
    // Why the trace could not be written, once a write failed.
    std::string traceError;
    // After writing to the trace: the first failure is said on stderr and
    // kept; later lines are dropped.
    void checkTrace();
};

Board *currentBoard(); // the running machine's, or null
Board &board();        // the running machine's; aborts when none exists

// The boot sequence (boot.cpp). Power-on: the program to launch (when launch
// is set) or the system menu comes up, each after the plugins of its list
// (loader/plugin_list.hpp).
void startSystemThreads(Board &b, bool launch);
// Unloads the modules whose program ended once their threads are gone; the
// system menu comes up again, after its plugins, when the program in front
// ended and the machine has a menu.
void unloadEnded(Board &b);

// Starts entry as the thread threadName of a built-in module: a user-mode
// module of its own named moduleName, as a program would have, or the system's
// own kernel-mode module when moduleName is empty. Returns the module.
Module *startBuiltinThread(Board &b, const std::string &moduleName, const std::string &threadName, int priority,
                           int stackSize, std::function<int()> entry);

} // namespace hh
