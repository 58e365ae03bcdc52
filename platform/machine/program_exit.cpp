// A program that ends the process: exit(), _exit(), _Exit() and quick_exit()
// called by a guest module. Each module is linked with --wrap for these
// (vigilo_guest_module), so its calls come here instead of to the C library,
// whose exit would end the host process from inside a guest thread: atexit
// handlers and static destructors run on a fiber while the driver is parked,
// a sound capture is left unfinished, a temporary memory stick is left behind
// and the status is whatever the program passed. Here the program's call ends
// the run instead, with status 3: the calling thread unwinds as one that
// exits does, and the run stops as a quit does, so the launcher ends it as any
// other run. Module code that runs inside dlopen or dlclose (constructors and
// destructors) cannot be unwound: the process ends at once, after the
// launcher's tidy-up (MachineConfig::onHardStop).
#include "core.hpp"

#include "host/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace hh {

namespace {

const char *const kHowToEnd = "A program ends itself with sceKernelExitGame()";

// Who made the call: the module being loaded or unloaded, else the one whose
// code holds caller, else the current thread's; and the thread.
std::string describeCaller(Board &b, const void *caller) {
    Thread *t = b.kernel.current();
    const Module *mod = moduleLoadingOrUnloading();
    if (!mod) mod = moduleAt(caller);
    if (!mod && t) mod = t->module;
    std::string who = !mod                ? std::string("a program")
                      : mod->name.empty() ? "the module " + mod->path
                                          : "the module \"" + mod->name + "\"";
    if (t) who += " (thread \"" + t->name + "\")";
    return who;
}

} // namespace

struct ProgramExit {
    [[noreturn]] static void end(const char *call, int code, const void *caller);
};

void ProgramExit::end(const char *call, int code, const void *caller) {
    Core *core = currentCore();
    if (!core) {
        std::fprintf(stderr,
                     "handheld: a program called %s(%d) with no handheld running; the process ends (status %d)\n", call,
                     code, RunDeadlock);
        std::_Exit(RunDeadlock);
    }
    Core &m = *core;
    if (moduleLoadingOrUnloading()) {
        std::fprintf(stderr,
                     "handheld: %s called %s(%d) while it was loaded or unloaded; the run ends (status %d). %s\n",
                     describeCaller(m, caller).c_str(), call, code, RunDeadlock, kHowToEnd);
        m.hardStop(RunDeadlock);
    }
    std::fprintf(stderr, "handheld: %s called %s(%d); the run ends (status %d). %s\n",
                 describeCaller(m, caller).c_str(), call, code, RunDeadlock, kHowToEnd);
    if (!m.kernel.current()) {
        // Not on a guest thread: nothing to unwind to.
        m.hardStop(RunDeadlock);
    }
    m.stop(RunDeadlock);
    m.kernel.exitCurrent(code, true);
    throw ThreadKilled{};
}

} // namespace hh

// The names a guest module's calls are bound to by the linker's --wrap.
#define HH_PROGRAM_EXIT(wrapped, name)                                                                                 \
    extern "C" [[noreturn]] __attribute__((visibility("default"))) void wrapped(int code) {                            \
        HH_API(name);                                                                                                  \
        HH_VOID(code);                                                                                                 \
        hh::ProgramExit::end(name, code, __builtin_return_address(0));                                                 \
    }

HH_PROGRAM_EXIT(__wrap_exit, "exit")
HH_PROGRAM_EXIT(__wrap__exit, "_exit")
HH_PROGRAM_EXIT(__wrap__Exit, "_Exit")
HH_PROGRAM_EXIT(__wrap_quick_exit, "quick_exit")
