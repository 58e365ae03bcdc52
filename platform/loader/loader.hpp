// Modules: shared objects opened from the memory stick, with their module
// record, exports and imports.
#pragma once
#include <map>
#include <memory>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include "../host/lifecycle.hpp"
#include "../host/module_link.h"
#include "../include/pspimport.h"
#include "../include/psptypes.h"

namespace hh {

struct Board;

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

// A library of the system's own: its exports in one table, in the file of the
// device that offers them.
struct BuiltinLibrary {
    const char *name;
    int flags; // PspExportFlags
    std::span<const PspExportEntry> exports;
};

struct Loader {
    std::map<SceUID, std::unique_ptr<Module>> modules;
    std::vector<Export> exports;
    Module *loading = nullptr; // receives registrations during dlopen
    Module *system = nullptr;  // the system's own threads and exports
    SceUID nextId = 0x03001000;

    Module *foreground = nullptr; // the program in front (Vigilo), if any
    Module *menu = nullptr;       // the system menu while it runs

    Module *find(SceUID id);
    void offer(const char *library, const PspExportEntry &e, int flags, Module *owner);
    void offer(const BuiltinLibrary &library, Module *owner);
    void bindAll();
    void unbindFrom(Module *m);
    void unload(Board &m, Module *mod);
    void unloadAll(Board &m);
    // Unloads the modules whose program ended once their threads are gone;
    // the system menu takes over when the program in front ended.
    void unloadEnded(Board &m);
};

// The module whose constructors or destructors this host thread runs now
// (inside dlopen or dlclose, with the kernel's lock held), or null.
const Module *moduleLoadingOrUnloading();

Module *loadModule(Board &m, const std::string &path, int &err);
int startModule(Board &m, Module *mod, bool wait);
// Ends a module: its threads are killed, its files closed, its channels
// released, and it is unloaded once its threads are gone.
void endModule(Board &m, Module *mod);
// Ends a program with every module it loaded, as the device's return to the
// menu does.
void endProgram(Board &m, Module *mod);
// Power-on: the program to launch (when launch is set) or the system menu
// comes up, each after the plugins of its list (plugin_list.hpp).
void startSystemThreads(Board &m, bool launch);
// The system menu hands over to a program it loaded: the menu ends with its
// plugins, then the program's plugins start and the program.
void startProgramFromMenu(Board &m, Module *program);
// After a program ended: the system menu's plugins start again, then the menu.
void startMenuAgain(Board &m);

} // namespace hh
