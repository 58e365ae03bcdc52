// Modules: shared objects opened from the memory stick, with their module
// record, exports and imports; the loader that opens, starts, ends and
// unloads them. A layer of its own below the board: it acts on the kernel,
// the storage and the audio it is given and includes neither the board, the
// calls nor the system menu, which use it from above.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include "host/lifecycle.hpp"
#include "host/module_link.h"
#include "pspimport.h"
#include "psptypes.h"

namespace hh {

class Kernel;
struct Storage;
struct Audio;

struct Module {
    SceUID id = 0;
    std::string name;  // from the module record
    unsigned attr = 0; // 0x1000: kernel mode
    int major = 0, minor = 0;
    std::string path; // guest path of the file
    std::string dir;  // guest directory: relative paths resolve against it
    void *handle = nullptr;
    const void *base = nullptr; // where the shared object is mapped
    bool builtin = false;       // the system's own, not a file
    bool started = false;
    bool ending = false;        // its program quit: unload once its threads are gone
    Module *loadedBy = nullptr; // the module that loaded it, which it ends with
    std::vector<PspImportStub *> imports;
    std::map<std::type_index, std::unique_ptr<LibraryState>> libraries; // freed with the module
    bool kernel() const { return attr & 0x1000; }
    ~Module(); // its libraries' states go with it
};

struct Export {
    std::string library;
    std::string name;
    unsigned nid = 0;
    void *func = nullptr;
    int flags = 0;
    Module *owner = nullptr;
};

// A library of the system's own: its exports in one table, in the calls of the
// device that offers them (calls/ctrl.cpp, calls/display.cpp).
struct BuiltinLibrary {
    const char *name;
    int flags; // PspExportFlags
    std::span<const PspExportEntry> exports;
};

struct Loader {
    // What modules act on: their threads run on the kernel, their files and
    // channels close with them. The board holds all four.
    Loader(Kernel &k, Storage &s, Audio &a) : kernel(k), storage(s), audio(a) {}
    Kernel &kernel;
    Storage &storage;
    Audio &audio;

    std::map<SceUID, std::unique_ptr<Module>> modules;
    std::vector<Export> exports;
    Module *loading = nullptr; // receives registrations during dlopen
    Module *system = nullptr;  // the system's own threads and exports
    SceUID nextId = 0x03001000;

    Module *foreground = nullptr; // the program in front (Vigilo), if any
    Module *menu = nullptr;       // the system menu while it runs
    SceUID exitCallback = 0;      // registered by the program in front; forgotten when it ends

    Module *find(SceUID id);
    void offer(const char *library, const PspExportEntry &e, int flags, Module *owner);
    void offer(const BuiltinLibrary &library, Module *owner);
    void bindAll();
    void unbindFrom(Module *m);
    void unload(Module *mod);
    void unloadAll();
    // Unloads the modules whose program ended once their threads are gone.
    // True when the program in front (or the system menu) went with them and
    // nothing is in front: the board then starts the menu again.
    bool unloadEnded();
};

// The module whose constructors or destructors this host thread runs now
// (inside dlopen or dlclose, with the dynamic linker's lock held), or null.
const Module *moduleLoadingOrUnloading();
// A count that moves whenever libraries' states are freed (host/lifecycle.hpp,
// StateOwner): at a module's unload and at the end of a run.
std::uint64_t statesFreed();

// Loads a module file, its path resolved against the current thread's
// module's folder. Returns the module or sets err.
Module *loadModule(Loader &l, const std::string &path, int &err);
// Starts a loaded module: module_start on a thread of its own, which the
// calling guest thread waits for when wait is set; a program's main on
// "user_main", the program then in front.
int startModule(Loader &l, Module *mod, bool wait);
// Ends a module: its threads are killed, its files closed, its channels
// released, and it is unloaded once its threads are gone.
void endModule(Loader &l, Module *mod);
// Ends a program with every module it loaded, as the device's return to the
// menu does.
void endProgram(Loader &l, Module *mod);

} // namespace hh
