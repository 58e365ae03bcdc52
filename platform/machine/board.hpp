// The running machine as the system calls see it: each part by name, with an
// accessor for the running machine's (the kernel, the devices, the loader,
// the power state and the trace), the module a call comes from and the
// board's hooks the calls define. A call includes the headers of the parts
// it uses beside this one, so that a change to one device's header rebuilds
// only the calls of that device. The Board record whole (board_record.hpp)
// and the board's run control (core.hpp) stay inside platform/machine/ (the
// board and its real-time driver). Everything here belongs to the host thread
// that runs the machine.
#pragma once
#include "host/frontend.hpp"

#include <string>

namespace hh {

class Kernel;
struct Display;
struct Audio;
struct Storage;
struct Loader;
struct Syscon;
struct Ctrl;
struct Module;
struct BuiltinLibrary;

// The running machine's parts; each aborts when no machine exists.
Kernel &kernel();
Display &display();
Audio &audio();
Storage &storage();
Loader &loader();
Syscon &syscon();
Ctrl &ctrl();
// Whether a machine exists: a call made with none (guest code run alone) may
// ask before it uses a part.
bool machineRunning();

// A power change a program asked for; the board makes it between two steps.
enum class PowerRequest { None, Suspend, Standby };
Power power();
void requestPower(PowerRequest r);

// Whether the running machine writes a trace of guest calls (false with no
// machine), and a line written to it: the first failure is said on stderr
// and kept, later lines are dropped.
bool tracing();
void writeTrace(const std::string &line);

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

// The system menu (vsh/, above the calls): its main, which the board starts
// as the built-in module "VSH" at each start of the menu and which a host
// program binds by name as it links both, as the devices' kernel-mode
// libraries below are; and its hand-over to a program it loaded, which the
// menu calls: the menu ends with its plugins, then the program's plugins
// start and the program (machine/boot.cpp).
int systemMenuMain();
void startProgramFromMenu(Module *program);

// Defined by the calls, used by the board. The kernel-mode libraries the
// devices offer to modules, each a table in its device's calls, offered by the
// system's module as the board is made:
extern const BuiltinLibrary ctrlDriverLibrary;    // sceCtrl_driver, calls/ctrl.cpp
extern const BuiltinLibrary displayDriverLibrary; // sceDisplay_driver, calls/display.cpp
// After a sleep, the threads in blocking output re-timed: their samples now
// lie a whole number of samples later (calls/audio.cpp).
void resumeAudioWaits(Kernel &k, Audio &a);

} // namespace hh
