// The module loader: opens modules from storage, binds imports to exports,
// starts, ends and unloads modules and programs.
#include "loader.hpp"

#include "elf_fit.hpp"

#include "devices/audio.hpp"
#include "devices/storage.hpp"
#include "kernel/kernel.hpp"
#include "psperror.h"
#include "pspmoduleinfo.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hh {

// The module this host thread is inside dlopen or dlclose of.
static thread_local const Module *t_moduleCode = nullptr;

const Module *moduleLoadingOrUnloading() { return t_moduleCode; }

namespace {
// Marks the host thread as running a module's constructors or destructors.
struct InModuleCode {
    // The mark lasts exactly as long as the scope. Leaving it sets null rather than an earlier
    // mark, so marks do not nest.
    explicit InModuleCode(const Module *m) { t_moduleCode = m; }
    ~InModuleCode() { t_moduleCode = nullptr; }
};

// dlopen runs the module's constructors before it returns, hence the mark. RTLD_LOCAL keeps its
// symbols from other modules, which reach each other through import stubs instead. On failure the
// handle stays null and the caller reads dlerror.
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

// A stub with a name is matched by name alone; the nid counts only for a nameless stub, and a nid
// of 0 matches nothing. If several exports fit, the one offered first wins.
static const Export *findExport(const Loader &l, const PspImportStub *s) {
    for (const Export &e : l.exports) {
        if (e.library != s->library) continue;
        if (s->name ? e.name == s->name : (e.nid == s->nid && s->nid != 0)) return &e;
    }
    return nullptr;
}

// Works out every stub afresh, so one whose export has gone becomes null instead of keeping the
// old address.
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

// Takes a module out completely; m is destroyed at the end, so no caller may use it afterwards.
// References to it go first, then its threads and exports, and its code is unmapped only when
// nothing here points into it any more.
void Loader::unload(Module *m) {
    if (m == foreground) foreground = nullptr;
    if (m == menu) menu = nullptr;
    for (auto &[id, other] : modules)
        if (other->loadedBy == m) other->loadedBy = nullptr;
    for (auto it = kernel.threads.begin(); it != kernel.threads.end();) {
        Thread *t = (it++)->second.get(); // the step first: remove() may erase t
        if (t->module != m) continue;
        t->module = nullptr; // a record that outlives the module (its context still unwinds) names none
        kernel.remove(t);
    }
    // Must come before closeModule: other modules' stubs would otherwise still hold addresses in
    // unmapped code.
    unbindFrom(m);
    if (m->handle) closeModule(*m);
    modules.erase(m->id);
}

// Moves whenever libraries' states are freed (see StateOwner).
static std::uint64_t gStatesFreed = 0;

std::uint64_t statesFreed() { return gStatesFreed; }

void Loader::unloadAll() {
    // Collected first, because unload erases from the map this loop walks.
    std::vector<Module *> gone;
    for (auto &[id, m] : modules)
        if (m.get() != system) gone.push_back(m.get());
    for (Module *m : gone) unload(m);
    if (system) system->libraries.clear(); // the system's own calls start afresh too
    ++gStatesFreed;
}

Module::~Module() {
    // Cleared by hand rather than by the member's own destruction, so that the states are already
    // gone when the counter moves.
    libraries.clear();
    ++gStatesFreed;
}

// The folder part of a guest path: "ms0:/PSP/GAME/a.prx" gives "ms0:/PSP/GAME", "ms0:a.prx" gives
// "ms0:/", and a bare name gives an empty string.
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
    // mkstemp fills in the X's and creates the file, which reserves the name; that is why the copy
    // below has to overwrite an existing file.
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

// Returns the new module, registered and bound but not started, or null with the reason in err;
// err is 0 on success. Each failure after the mapping has to undo what was done so far: drop the
// exports, close the handle and let the record go.
Module *loadModule(Loader &l, const std::string &path, int &err) {
    std::filesystem::path host;
    std::string norm;
    Thread *caller = l.kernel.current();
    // A relative path starts from the folder of the calling thread's module, or from the root of
    // the stick when no module is calling.
    Module *cur = caller ? caller->module : nullptr;
    err = l.storage.resolve(path, cur ? cur->dir : std::string("ms0:/"), host, &norm);
    if (err) return nullptr;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err = (int)SCE_ERROR_ERRNO_ENOENT;
        return nullptr;
    }
    std::filesystem::path from = host;
    // RTLD_NOLOAD maps nothing and yields a handle only if the file is loaded already. That handle
    // counts as a reference, so it is closed at once.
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
    mod->id = l.nextId++;
    mod->path = norm;
    mod->dir = dirOf(norm);
    // Constructors run inside openModule, so the module being loaded is known only for the length
    // of that call.
    l.loading = mod.get();
    openModule(*mod, from.c_str());
    l.loading = nullptr;
    if (from != host) ::unlink(from.c_str()); // the mapping stays; the name is not needed
    if (!mod->handle) {
        std::fprintf(stderr, "handheld: cannot load the module %s (%s): %s\n", norm.c_str(), host.c_str(), dlerror());
        // The record dies on return, so an export left in the list would name a destroyed owner.
        std::erase_if(l.exports, [&](const Export &e) { return e.owner == mod.get(); });
        err = (int)SCE_KERNEL_ERROR_FILEERR;
        return nullptr;
    }
    auto *info = static_cast<const SceModuleInfo *>(dlsym(mod->handle, "module_info"));
    if (!info) {
        std::fprintf(stderr, "handheld: %s has no module record (module_info); build it with PSP_MODULE_INFO\n",
                     norm.c_str());
        std::erase_if(l.exports, [&](const Export &e) { return e.owner == mod.get(); });
        closeModule(*mod);
        err = (int)SCE_KERNEL_ERROR_UNSUPPORTED_PRX_TYPE;
        return nullptr;
    }
    Dl_info where{};
    if (dladdr(info, &where)) mod->base = where.dli_fbase;
    // The name may fill its whole array without a terminator, so its length is bounded by the
    // array.
    mod->name.assign(info->modname, strnlen(info->modname, sizeof info->modname));
    mod->attr = info->modattribute;
    // Asked before the new module joins the list, or it would find itself. The attribute of the
    // copy already loaded decides.
    if (exclusiveNamed(l, mod->name)) {
        std::erase_if(l.exports, [&](const Export &e) { return e.owner == mod.get(); });
        closeModule(*mod);
        err = (int)SCE_KERNEL_ERROR_EXCLUSIVE_LOAD;
        return nullptr;
    }
    mod->major = info->modversion[1];
    mod->minor = info->modversion[0];
    // Taken before the move, which leaves mod empty; the map owns the module from here on.
    Module *raw = mod.get();
    l.modules.emplace(raw->id, std::move(mod));
    // Serves both directions: the new module's imports, and stubs of earlier modules that were
    // waiting for its exports.
    l.bindAll();
    return raw;
}

// Runs module_start if the module has one, otherwise main, each on a new thread; with neither it
// only marks the module started and returns 0. Only main makes the module the foreground program.
int startModule(Loader &l, Module *mod, bool wait) {
    Kernel &k = l.kernel;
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
        // The argument is the module's own path, and the extra byte covers the terminating zero.
        k.start(t, mod->path.c_str(), (SceSize)mod->path.size() + 1);
        // Only a thread of the kernel can block, so without a current one the call returns 0 at
        // once. The target is set before blocking, so the wait already names its thread.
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
        Loader *lp = &l;
        t->deleteOnExit = true;
        // Copies of the pointers are captured, because the thread runs on after this function has
        // returned.
        t->hostEntry = [lp, main, mod] {
            main();
            // A program that returns from main ends like one that exits.
            endProgram(*lp, mod);
            return 0;
        };
        l.foreground = mod;
        k.start(t, nullptr, 0);
    }
    return 0;
}

// Ends a module without unmapping it: threads are killed and files and audio channels given back,
// while the ending flag leaves the rest to unloadEnded. Built-in modules are left alone, except
// the menu.
void endModule(Loader &l, Module *mod) {
    if (!mod || (mod->builtin && mod != l.menu)) return;
    mod->ending = true;
    l.kernel.killWhere([mod](Thread &t) { return t.module == mod; });
    l.storage.closeOwnedBy(mod);
    for (int c = 0; c < Audio::kChannels; c++)
        if (l.audio.ch[c].reserved && l.audio.ch[c].owner == mod) l.audio.release(c);
    if (l.foreground == mod) l.exitCallback = 0;
}

// Ends a module and everything loaded by it, directly or through others. If P loaded A and A
// loaded B, the list grows from P to P, A, B.
void endProgram(Loader &l, Module *mod) {
    if (!mod || (mod->builtin && mod != l.menu)) return;
    std::vector<Module *> ending{mod};
    // Walked by index because push_back may move the elements; modules added on the way are
    // visited in turn.
    for (std::size_t i = 0; i < ending.size(); i++)
        for (auto &[id, other] : l.modules)
            if (other->loadedBy == ending[i] && !other->ending) ending.push_back(other.get());
    for (Module *each : ending) endModule(l, each);
}

// Unloads ended modules whose threads are all gone; the others wait for a later call. True only
// when the foreground program or the menu was among them and neither is left.
bool Loader::unloadEnded() {
    std::vector<Module *> done;
    for (auto &[id, mod] : modules) {
        if (!mod->ending) continue;
        if (kernel.liveThreadsOf(mod.get()) == 0) done.push_back(mod.get());
    }
    if (done.empty()) return false;
    bool foregroundEnded = false;
    for (Module *mod : done) {
        // Has to be asked before unload, which clears both pointers.
        foregroundEnded = foregroundEnded || mod == foreground || mod == menu;
        unload(mod);
    }
    return foregroundEnded && !foreground && !menu;
}

} // namespace hh
