// The module loader: opens modules from storage, binds imports to exports,
// starts modules and programs, and starts the plugins of each start of the
// system menu or of a program.
#include "loader.hpp"

#include "elf_fit.hpp"
#include "plugin_list.hpp"

#include "../host/trace.hpp"
#include "../include/psperror.h"
#include "../include/pspmoduleinfo.h"
#include "../include/pspmodulemgr.h"
#include "../include/pspsdk.h"
#include "../machine/board.hpp"
#include "../vsh/sysmenu.hpp"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace hh {

// The module whose constructors run during dlopen, set only while it loads;
// registrations outside a load (guest code linked into a test) are ignored,
// which leaves their imports unlinked.
static Module *g_loading = nullptr;

// The module this host thread is inside dlopen or dlclose of.
static thread_local const Module *t_moduleCode = nullptr;

const Module *moduleLoadingOrUnloading() { return t_moduleCode; }

namespace {
// Marks the host thread as running a module's constructors or destructors.
struct InModuleCode {
    explicit InModuleCode(const Module *m) { t_moduleCode = m; }
    ~InModuleCode() { t_moduleCode = nullptr; }
};

void openModule(Module &m, const char *file) {
    InModuleCode mark(&m);
    m.handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

void closeModule(const Module &m) {
    InModuleCode mark(&m);
    dlclose(m.handle);
}
} // namespace

Module *Loader::find(SceUID id) {
    auto it = modules.find(id);
    return it == modules.end() ? nullptr : it->second.get();
}

void Loader::offer(const char *library, const PspExportEntry &e, int flags, Module *owner) {
    exports.push_back(Export{library, e.name ? e.name : "", e.nid, e.func, flags, owner});
}

void Loader::offer(const BuiltinLibrary &library, Module *owner) {
    for (const PspExportEntry &e : library.exports) offer(library.name, e, library.flags, owner);
}

static const Export *findExport(const Loader &l, const PspImportStub *s) {
    for (const Export &e : l.exports) {
        if (e.library != s->library) continue;
        if (s->name ? e.name == s->name : (e.nid == s->nid && s->nid != 0)) return &e;
    }
    return nullptr;
}

void Loader::bindAll() {
    for (auto &[id, m] : modules)
        for (PspImportStub *s : m->imports) {
            const Export *e = findExport(*this, s);
            s->func = e ? e->func : nullptr;
        }
}

void Loader::unbindFrom(Module *gone) {
    std::erase_if(exports, [gone](const Export &e) { return e.owner == gone; });
    bindAll();
}

void Loader::unload(Board &mi, Module *m) {
    if (m == foreground) foreground = nullptr;
    if (m == menu) menu = nullptr;
    for (auto &[id, other] : modules)
        if (other->loadedBy == m) other->loadedBy = nullptr;
    for (auto it = mi.kernel.threads.begin(); it != mi.kernel.threads.end();) {
        Thread *t = (it++)->second.get(); // the step first: remove() may erase t
        if (t->module != m) continue;
        t->module = nullptr; // a record that outlives the module (its context still unwinds) names none
        mi.kernel.remove(t);
    }
    unbindFrom(m);
    if (m->handle) closeModule(*m);
    modules.erase(m->id);
}

namespace {
// Moves whenever libraries' states are freed (see StateOwner).
std::uint64_t gStatesFreed = 0;

// The module whose states a call uses: the calling thread's, or the system's.
Module *stateModule() {
    Board *b = currentBoard();
    Module *mod = b ? currentModule() : nullptr;
    return !mod && b ? b->loader.system : mod;
}
} // namespace

void Loader::unloadAll(Board &mi) {
    std::vector<Module *> gone;
    for (auto &[id, m] : modules)
        if (m.get() != system) gone.push_back(m.get());
    for (Module *m : gone) unload(mi, m);
    if (system) system->libraries.clear(); // the system's own calls start afresh too
    ++gStatesFreed;
}

Module::~Module() {
    libraries.clear();
    ++gStatesFreed;
}

StateOwner stateOwner() { return {stateModule(), gStatesFreed}; }

LibraryState &programState(std::type_index key, std::unique_ptr<LibraryState> (*make)()) {
    // Guest code called with no handheld running (a test of guest code alone).
    static std::map<std::type_index, std::unique_ptr<LibraryState>> noHandheld;
    Module *mod = stateModule();
    std::unique_ptr<LibraryState> &state = (mod ? mod->libraries : noHandheld)[key];
    if (!state) state = make();
    return *state;
}

bool callerIsProgram() {
    Module *mod = currentBoard() ? currentModule() : nullptr;
    return mod && !mod->builtin;
}

static std::string dirOf(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        auto colon = path.find(':');
        return colon == std::string::npos ? std::string() : path.substr(0, colon + 1) + "/";
    }
    return path.substr(0, slash);
}

// A private copy of a module file the host has mapped already: opening the
// same file again would give the loaded copy and its state, where the device
// loads a second one. Empty, with a message, when the copy fails.
static std::filesystem::path privateCopy(const std::filesystem::path &host, const std::string &guest) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    std::string name = (dir / "handheld-module-XXXXXX").string();
    int fd = ec ? -1 : ::mkstemp(name.data());
    if (fd >= 0) {
        ::close(fd);
        std::filesystem::copy_file(host, name, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) return name;
        ::unlink(name.c_str());
    }
    std::fprintf(stderr,
                 "handheld: cannot load a second copy of the module %s: copying %s into the temporary directory "
                 "failed (%s); check that TMPDIR names a writable directory\n",
                 guest.c_str(), host.c_str(), ec ? ec.message().c_str() : std::strerror(errno));
    return {};
}

// The loaded module of the given name that only one copy of may be loaded.
static Module *exclusiveNamed(Loader &l, const std::string &name) {
    for (auto &[id, mod] : l.modules)
        if (mod->name == name && (mod->attr & PSP_MODULE_SINGLE_LOAD)) return mod.get();
    return nullptr;
}

// Loads a module file. Returns the module or sets err.
Module *loadModule(Board &m, const std::string &path, int &err) {
    std::filesystem::path host;
    std::string norm;
    Module *cur = currentModule();
    err = m.storage.resolve(path, cur ? cur->dir : std::string("ms0:/"), host, &norm);
    if (err) return nullptr;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err = (int)SCE_ERROR_ERRNO_ENOENT;
        return nullptr;
    }
    std::filesystem::path from = host;
    if (void *mapped = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        dlclose(mapped);
        from = privateCopy(host, norm);
        if (from.empty()) {
            err = (int)SCE_KERNEL_ERROR_FILEERR;
            return nullptr;
        }
    }
    // A file cut short would be mapped past its end and crash the handheld
    // at the first touch of a missing page: refused before it is mapped.
    if (std::string missing = elfCutShort(from.string()); !missing.empty()) {
        std::fprintf(stderr, "handheld: cannot load the module %s (%s): %s; copy the whole file onto the stick again\n",
                     norm.c_str(), host.c_str(), missing.c_str());
        if (from != host) ::unlink(from.c_str());
        err = (int)SCE_KERNEL_ERROR_FILEERR;
        return nullptr;
    }
    auto mod = std::make_unique<Module>();
    mod->id = m.loader.nextId++;
    mod->path = norm;
    mod->dir = dirOf(norm);
    g_loading = mod.get();
    openModule(*mod, from.c_str());
    g_loading = nullptr;
    if (from != host) ::unlink(from.c_str()); // the mapping stays; the name is not needed
    if (!mod->handle) {
        std::fprintf(stderr, "handheld: cannot load the module %s (%s): %s\n", norm.c_str(), host.c_str(), dlerror());
        std::erase_if(m.loader.exports, [&](const Export &e) { return e.owner == mod.get(); });
        err = (int)SCE_KERNEL_ERROR_FILEERR;
        return nullptr;
    }
    auto *info = static_cast<const SceModuleInfo *>(dlsym(mod->handle, "module_info"));
    if (!info) {
        std::fprintf(stderr, "handheld: %s has no module record (module_info); build it with PSP_MODULE_INFO\n",
                     norm.c_str());
        std::erase_if(m.loader.exports, [&](const Export &e) { return e.owner == mod.get(); });
        closeModule(*mod);
        err = (int)SCE_KERNEL_ERROR_UNSUPPORTED_PRX_TYPE;
        return nullptr;
    }
    Dl_info where{};
    if (dladdr(info, &where)) mod->base = where.dli_fbase;
    mod->name.assign(info->modname, strnlen(info->modname, sizeof info->modname));
    mod->attr = info->modattribute;
    if (exclusiveNamed(m.loader, mod->name)) {
        std::erase_if(m.loader.exports, [&](const Export &e) { return e.owner == mod.get(); });
        closeModule(*mod);
        err = (int)SCE_KERNEL_ERROR_EXCLUSIVE_LOAD;
        return nullptr;
    }
    mod->major = info->modversion[1];
    mod->minor = info->modversion[0];
    Module *raw = mod.get();
    m.loader.modules.emplace(raw->id, std::move(mod));
    m.loader.bindAll();
    return raw;
}

// Starts a loaded module: module_start on a thread of its own, which the
// caller (a guest thread) waits for; a program's main on "user_main".
int startModule(Board &m, Module *mod, bool wait) {
    Kernel &k = m.kernel;
    using Start = int (*)(SceSize, void *);
    using Main = int (*)();
    auto start = reinterpret_cast<Start>(dlsym(mod->handle, "module_start"));
    auto main = reinterpret_cast<Main>(dlsym(mod->handle, "main"));
    mod->started = true;
    SceUInt attr = mod->kernel() ? 0 : 0x80000000u;
    if (start) {
        SceUID id = k.create(mod->name, 0x20, 0x40000, attr, mod);
        Thread *t = k.find(id);
        t->entry = start;
        t->deleteOnExit = true;
        k.start(t, mod->path.c_str(), (SceSize)mod->path.size() + 1);
        if (wait && k.current()) {
            k.current()->waitTarget = id;
            k.block(Wait::Module);
            return k.current()->targetStatus; // module_start's answer
        }
        return 0;
    }
    if (main) {
        SceUID id = k.create("user_main", 0x20, 0x40000, attr, mod);
        Thread *t = k.find(id);
        Board *mp = &m;
        t->deleteOnExit = true;
        t->hostEntry = [mp, main, mod] {
            main();
            // A program that returns from main ends like one that exits.
            endProgram(*mp, mod);
            return 0;
        };
        m.loader.foreground = mod;
        k.start(t, nullptr, 0);
    }
    return 0;
}

void endModule(Board &m, Module *mod) {
    if (!mod || (mod->builtin && mod != m.loader.menu)) return;
    mod->ending = true;
    m.kernel.killWhere([mod](Thread &t) { return t.module == mod; });
    m.storage.closeOwnedBy(mod);
    for (int c = 0; c < Audio::kChannels; c++)
        if (m.audio.ch[c].reserved && m.audio.ch[c].owner == mod) m.audio.release(c);
    if (m.loader.foreground == mod) m.exitCallback = 0;
}

void endProgram(Board &m, Module *mod) {
    if (!mod || (mod->builtin && mod != m.loader.menu)) return;
    std::vector<Module *> ending{mod};
    for (std::size_t i = 0; i < ending.size(); i++)
        for (auto &[id, other] : m.loader.modules)
            if (other->loadedBy == ending[i] && !other->ending) ending.push_back(other.get());
    for (Module *each : ending) endModule(m, each);
}

void Loader::unloadEnded(Board &m) {
    std::vector<Module *> done;
    for (auto &[id, mod] : modules) {
        if (!mod->ending) continue;
        if (m.kernel.liveThreadsOf(mod.get()) == 0) done.push_back(mod.get());
    }
    if (done.empty()) return;
    bool foregroundEnded = false;
    for (Module *mod : done) {
        foregroundEnded = foregroundEnded || mod == foreground || mod == menu;
        unload(m, mod);
    }
    if (foregroundEnded && !foreground && !menu && m.config.systemMenu) startMenuAgain(m);
}

namespace {
// Loads and starts the plugins of a list, each module_start waited for, on
// the calling system thread; their ids.
std::vector<SceUID> startPlugins(Board &m, const char *list) {
    std::vector<SceUID> started;
    for (const std::string &path : pluginList(m.storage, list)) {
        int err = 0;
        if (Module *mod = loadModule(m, path, err)) {
            started.push_back(mod->id);
            startModule(m, mod, true);
        } else {
            std::fprintf(stderr, "handheld: plugin %s not started (error %08X)\n", path.c_str(), (unsigned)err);
        }
    }
    return started;
}

// Plugins end with what they were started for, as the device's next reboot
// ends them.
void endWith(Board &m, const std::vector<SceUID> &plugins, Module *front) {
    for (SceUID id : plugins)
        if (Module *mod = m.loader.find(id); mod && !mod->ending) mod->loadedBy = front;
}

// A start as the device's reboot into it: the program's plugins and the
// program (loaded already) when there is one, else the system menu's
// plugins and the menu (when this machine has one).
void startInFront(Board &m, SceUID programId) {
    if (Module *program = programId ? m.loader.find(programId) : nullptr) {
        std::vector<SceUID> plugins = startPlugins(m, kProgramPluginList);
        startModule(m, program, false);
        endWith(m, plugins, program);
        return;
    }
    std::vector<SceUID> plugins = startPlugins(m, kMenuPluginList);
    if (!m.config.systemMenu) return;
    startMenu(m);
    endWith(m, plugins, m.loader.menu);
}

// The system thread a start runs on.
void startInitThread(Board &m, std::function<int()> body) {
    Kernel &k = m.kernel;
    SceUID id = k.create("SceKernelInit", 0x10, 0x4000, 0, m.loader.system);
    Thread *t = k.find(id);
    t->deleteOnExit = true;
    t->hostEntry = std::move(body);
    k.start(t, nullptr, 0);
}
} // namespace

void startSystemThreads(Board &m, bool launch) {
    Board *mp = &m;
    startInitThread(m, [mp, launch] {
        SceUID program = 0;
        if (launch) {
            int err = 0;
            if (Module *mod = loadModule(*mp, mp->config.launch, err))
                program = mod->id;
            else
                std::fprintf(stderr, "handheld: cannot launch %s (error %08X); showing the system menu\n",
                             mp->config.launch.c_str(), (unsigned)err);
        }
        startInFront(*mp, program);
        return 0;
    });
}

void startProgramFromMenu(Board &m, Module *program) {
    m.loader.foreground = program; // in front from now on: the menu's end starts no other
    endProgram(m, m.loader.menu);
    Board *mp = &m;
    SceUID id = program->id;
    startInitThread(m, [mp, id] {
        startInFront(*mp, id);
        return 0;
    });
}

void startMenuAgain(Board &m) {
    Board *mp = &m;
    startInitThread(m, [mp] {
        startInFront(*mp, 0);
        return 0;
    });
}

} // namespace hh

using namespace hh;

// Loads the module file at path for a program: its id, or the error.
static SceUID loadFile(Board &m, const char *path) {
    if (!path) return (SceUID)SCE_ERROR_ERRNO_EINVAL;
    int err = 0;
    Module *mod = loadModule(m, path, err);
    if (!mod) return err;
    if (Module *by = currentModule(); by && by != m.loader.system) mod->loadedBy = by;
    return mod->id;
}

// The module a program may start, stop or unload: a loaded one that is not
// the system's own; null for any other id.
static Module *programModule(Board &m, SceUID id) {
    Module *mod = m.loader.find(id);
    return mod && !mod->builtin ? mod : nullptr;
}

extern "C" {

void pspRegisterImport(PspImportStub *stub) {
    if (g_loading && stub) g_loading->imports.push_back(stub);
}

void pspRegisterExport(const char *library, const char *name, unsigned int nid, void *func, int flags) {
    if (!g_loading || !library || !func) return;
    board().loader.offer(library, PspExportEntry{name, nid, func}, flags, g_loading);
}

SceUID sceKernelLoadModule(const char *path, int flags, void *option) {
    HH_API("sceKernelLoadModule");
    SceUID r = loadFile(board(), path);
    return HH_RET(r, path, flags, option);
}

static int startProgramModule(Board &m, SceUID modid, int *status) {
    Module *mod = programModule(m, modid);
    if (!mod) return (int)SCE_KERNEL_ERROR_UNKNOWN_MODULE;
    if (mod->started) return (int)SCE_KERNEL_ERROR_ALREADY_STARTED;
    int s = startModule(m, mod, true);
    if (status) *status = s;
    return modid;
}

int sceKernelStartModule(SceUID modid, SceSize argsize, void *argp, int *status, void *option) {
    HH_API("sceKernelStartModule");
    int r = startProgramModule(board(), modid, status);
    return HH_RET(r, modid, argsize, argp, (const void *)status, option);
}

static int stopProgramModule(Board &m, SceUID modid, SceSize argsize, void *argp, int *status) {
    Module *mod = programModule(m, modid);
    if (!mod) return (int)SCE_KERNEL_ERROR_UNKNOWN_MODULE;
    if (auto stop = reinterpret_cast<int (*)(SceSize, void *)>(dlsym(mod->handle, "module_stop"))) {
        int s = stop(argsize, argp);
        if (status) *status = s;
    }
    return modid;
}

int sceKernelStopModule(SceUID modid, SceSize argsize, void *argp, int *status, void *option) {
    HH_API("sceKernelStopModule");
    int r = stopProgramModule(board(), modid, argsize, argp, status);
    return HH_RET(r, modid, argsize, argp, (const void *)status, option);
}

static int unloadProgramModule(Board &m, SceUID modid) {
    Module *mod = programModule(m, modid);
    if (!mod) return (int)SCE_KERNEL_ERROR_UNKNOWN_MODULE;
    endModule(m, mod);
    return modid;
}

int sceKernelUnloadModule(SceUID modid) {
    HH_API("sceKernelUnloadModule");
    int r = unloadProgramModule(board(), modid);
    return HH_RET(r, modid);
}

static SceUID loadStartFile(Board &m, const char *filename) {
    SceUID id = loadFile(m, filename);
    if (id >= 0) startModule(m, m.loader.find(id), true);
    return id;
}

SceUID pspSdkLoadStartModule(const char *filename, int mpid) {
    HH_API("pspSdkLoadStartModule");
    SceUID r = loadStartFile(board(), filename);
    return HH_RET(r, filename, mpid);
}

} // extern "C"
