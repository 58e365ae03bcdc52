// The current machine and its board, the accessors of its parts and of its
// trace file, the module a call comes from, and the board's construction:
// clock, trace, the system's own module and the devices' kernel-mode
// libraries it offers.
#include "host/video_memory.hpp"
#include "core.hpp"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace hh {

// Gives calls that carry no machine argument a way to the running machine through one pointer,
// which Core's constructor sets and its destructor clears. The part accessors go through board()
// and abort without a machine, while machineRunning and tracing answer false. A call's module is
// found by asking the dynamic linker which object holds the return address, with the current
// thread's module as the fallback. Board's constructor runs before the pointer is set, so it works
// on its own members, not the accessors.
static Core *g_core = nullptr;

Core *currentCore() { return g_core; }

Board *currentBoard() { return g_core; }

Board &board() {
    Board *b = currentBoard();
    if (!b) {
        std::fprintf(stderr, "handheld: a platform call was made with no handheld running\n");
        std::abort();
    }
    return *b;
}

Kernel &kernel() { return board().kernel; }
Display &display() { return board().display; }
Audio &audio() { return board().audio; }
Storage &storage() { return board().storage; }
Loader &loader() { return board().loader; }
Syscon &syscon() { return board().syscon; }
Ctrl &ctrl() { return board().ctrl; }
bool machineRunning() { return currentBoard() != nullptr; }

Power power() { return board().power; }
// Only stores the request: a second one made before the first is taken replaces it.
void requestPower(PowerRequest r) { board().request = r; }

bool tracing() {
    Board *b = currentBoard();
    return b && b->trace.is_open();
}

// With no trace open the write only sets the stream's fail state, which checkTrace passes over.
// After a real failure the stream stays failed, so later lines go nowhere.
void writeTrace(const std::string &line) {
    Board &b = board();
    b.trace << line;
    b.checkTrace();
}

void Board::checkTrace() {
    if (!trace.is_open() || trace.good() || !traceError.empty()) return;
    // Saved before strerror and fprintf, which may change errno.
    const int why = errno;
    // The fallback text keeps traceError non-empty when errno is 0; a non-empty traceError is what
    // stops a second message.
    traceError = why ? std::strerror(why) : "the write failed";
    std::fprintf(stderr, "handheld: cannot write the trace file %s: %s; later calls are not traced\n",
                 config.trace.c_str(), traceError.c_str());
}

Module *currentModule() {
    Thread *t = board().kernel.current();
    return t ? t->module : nullptr;
}

Module *moduleAt(const void *address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
    // Built-in modules made here have no base and are passed over, so their code is not found by
    // address.
    for (auto &[id, mod] : board().loader.modules)
        if (mod->base && mod->base == info.dli_fbase) return mod.get();
    return nullptr;
}

bool inLoadedCode(const void *address) {
    Dl_info info{};
    return address && dladdr(address, &info) && info.dli_fbase;
}

Module *callerModule(const void *returnAddress) {
    Module *m = moduleAt(returnAddress);
    return m ? m : currentModule();
}

bool callerIsKernel(const void *returnAddress) {
    Module *m = callerModule(returnAddress);
    return !m || m->kernel();
}

Module *startBuiltinThread(Board &b, const std::string &moduleName, const std::string &threadName, int priority,
                           int stackSize, std::function<int()> entry) {
    Module *owner = b.loader.system;
    if (!moduleName.empty()) {
        auto mod = std::make_unique<Module>();
        mod->id = b.loader.nextId++;
        mod->name = moduleName;
        mod->builtin = true;
        mod->dir = "ms0:/";
        // Taken before the move; the map's unique_ptr keeps the module at this address as others
        // are added.
        owner = mod.get();
        b.loader.modules.emplace(owner->id, std::move(mod));
    }
    SceUID id = b.kernel.create(threadName, priority, stackSize, moduleName.empty() ? 0 : 0x80000000u, owner);
    Thread *t = b.kernel.find(id);
    t->hostEntry = std::move(entry);
    t->deleteOnExit = true;
    b.kernel.start(t, nullptr, 0);
    return owner;
}

// ------------------------------------------------------------ construction

Board::Board(MachineConfig c) : config(std::move(c)), loader(kernel, storage, audio) {
    storage.ms0 = config.ms0;
    storage.flash0 = config.flash0;
    storage.systemFonts = config.systemFonts;
    if (!config.trace.empty()) {
        trace.open(config.trace, std::ios::out | std::ios::trunc);
        if (!trace)
            throw std::runtime_error("cannot write the trace file " + config.trace.string() + ": " +
                                     std::strerror(errno));
    }
    auto sys = std::make_unique<Module>();
    sys->id = loader.nextId++;
    sys->name = "sceSystem";
    sys->attr = 0x1000;
    sys->builtin = true;
    sys->dir = "flash0:/";
    // Set before the offers below, which name this module as the owner.
    loader.system = sys.get();
    loader.modules.emplace(sys->id, std::move(sys));
    for (const BuiltinLibrary *library : {&ctrlDriverLibrary, &displayDriverLibrary})
        loader.offer(*library, loader.system);
}

// Members go in reverse order of declaration, so the loader and its modules go while the kernel,
// storage and audio it refers to still exist.
Board::~Board() = default;

Core::Core(Machine &s, MachineConfig c, Pacing &p) : Board(std::move(c)), self(s), pacing(p) {
    // Without a clock given, the driver sets the host's local time.
    if (config.clock) syscon.setClock(usSince1970(*config.clock));
    // The alarm switches on a device that sleeps or stands by.
    syscon.onAlarm = [this] {
        if (power == Power::On) return;
        alarmWentOff();
        wakeUp();
    };
    // Set last, so a constructor that throws earlier leaves no pointer to a machine that was never
    // finished.
    g_core = this;
}

// Before the parts go: nothing finds a machine that is being taken apart.
Core::~Core() { g_core = nullptr; }

} // namespace hh
