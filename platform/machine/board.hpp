// The board as the system calls see it: the kernel, the devices, the loader,
// the power state and the trace of the machine that runs. The board's run
// control (machine_impl.hpp) stays inside platform/machine/.
// Everything here belongs to the host thread that runs the machine.
#pragma once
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

// A power change a program asked for; the board makes it between two steps.
enum class PowerRequest { None, Suspend, Standby };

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
    SceUID exitCallback = 0; // registered by the foreground program
    std::ofstream trace;     // open when guest calls are traced
    // Why the trace could not be written, once a write failed.
    std::string traceError;
    // After writing to the trace: the first failure is said on stderr and
    // kept; later lines are dropped.
    void checkTrace();
};

Board *currentBoard(); // the running machine's, or null
Board &board();        // the running machine's; aborts when none exists
Kernel &kernel();      // the running machine's kernel

// Whether the code at returnAddress runs in kernel mode: a module's code takes
// its module's mode. Code of no module (the handheld's own, linked into the
// host program, or a test's) takes the mode of the current thread's module,
// kernel mode on a thread of no module.
bool callerIsKernel(const void *returnAddress);
#define HH_CALLER_IS_KERNEL() ::hh::callerIsKernel(__builtin_return_address(0))
Module *currentModule();
// The loaded module whose shared object holds address, or null (the system's
// own code, a test, or no module at all).
Module *moduleAt(const void *address);
// Whether address lies in code the host has loaded: a program, a module, the
// handheld itself. Anything else cannot be called.
bool inLoadedCode(const void *address);
// The module whose code made a call: the one holding the return address, or,
// for code of no module, the current thread's module.
Module *callerModule(const void *returnAddress);
// After a sleep: re-times the threads in blocking output, whose samples now
// lie a whole number of samples later (calls/audio.cpp).
void resumeAudioWaits(Board &b);
// Starts entry as the thread threadName of a built-in module: a user-mode
// module of its own named moduleName, as a program would have, or the system's
// own kernel-mode module when moduleName is empty. Returns the module.
Module *startBuiltinThread(Board &b, const std::string &moduleName, const std::string &threadName, int priority,
                           int stackSize, std::function<int()> entry);

} // namespace hh
