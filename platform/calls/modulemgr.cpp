// The module manager's calls: a program loads, starts, stops and unloads
// modules (loader/ does the work), and the hooks a module's constructors call
// as it loads to register its imports and exports (host/module_link.h).
#include "host/module_link.h"
#include "host/trace.hpp"
#include "loader/loader.hpp"
#include "machine/board.hpp"
#include "psperror.h"
#include "pspmodulemgr.h"
#include "pspsdk.h"

#include <dlfcn.h>

using namespace hh;

// Loads the module file at path for a program: its id, or the error.
static SceUID loadFile(Loader &l, const char *path) {
    if (!path) return (SceUID)SCE_ERROR_ERRNO_EINVAL;
    int err = 0;
    Module *mod = loadModule(l, path, err);
    if (!mod) return err;
    if (Module *by = currentModule(); by && by != l.system) mod->loadedBy = by;
    return mod->id;
}

// The module a program may start, stop or unload: a loaded one that is not
// the system's own; null for any other id.
static Module *programModule(Loader &l, SceUID id) {
    Module *mod = l.find(id);
    return mod && !mod->builtin ? mod : nullptr;
}

// The module whose constructors run inside the loader's dlopen, or null:
// registrations outside a load (guest code linked into a test) are ignored,
// which leaves their imports unlinked.
static Module *moduleBeingLoaded() { return machineRunning() ? loader().loading : nullptr; }

extern "C" {

void pspRegisterImport(PspImportStub *stub) {
    Module *loading = moduleBeingLoaded();
    if (loading && stub) loading->imports.push_back(stub);
}

void pspRegisterExport(const char *library, const char *name, unsigned int nid, void *func, int flags) {
    Module *loading = moduleBeingLoaded();
    if (!loading || !library || !func) return;
    loader().offer(library, PspExportEntry{name, nid, func}, flags, loading);
}

SceUID sceKernelLoadModule(const char *path, int flags, void *option) {
    HH_API("sceKernelLoadModule");
    SceUID r = loadFile(loader(), path);
    return HH_RET(r, path, flags, option);
}

static int startProgramModule(Loader &l, SceUID modid, int *status) {
    Module *mod = programModule(l, modid);
    if (!mod) return (int)SCE_KERNEL_ERROR_UNKNOWN_MODULE;
    if (mod->started) return (int)SCE_KERNEL_ERROR_ALREADY_STARTED;
    int s = startModule(l, mod, true);
    if (status) *status = s;
    return modid;
}

int sceKernelStartModule(SceUID modid, SceSize argsize, void *argp, int *status, void *option) {
    HH_API("sceKernelStartModule");
    int r = startProgramModule(loader(), modid, status);
    return HH_RET(r, modid, argsize, argp, (const void *)status, option);
}

static int stopProgramModule(Loader &l, SceUID modid, SceSize argsize, void *argp, int *status) {
    Module *mod = programModule(l, modid);
    if (!mod) return (int)SCE_KERNEL_ERROR_UNKNOWN_MODULE;
    if (auto stop = reinterpret_cast<int (*)(SceSize, void *)>(dlsym(mod->handle, "module_stop"))) {
        int s = stop(argsize, argp);
        if (status) *status = s;
    }
    return modid;
}

int sceKernelStopModule(SceUID modid, SceSize argsize, void *argp, int *status, void *option) {
    HH_API("sceKernelStopModule");
    int r = stopProgramModule(loader(), modid, argsize, argp, status);
    return HH_RET(r, modid, argsize, argp, (const void *)status, option);
}

static int unloadProgramModule(Loader &l, SceUID modid) {
    Module *mod = programModule(l, modid);
    if (!mod) return (int)SCE_KERNEL_ERROR_UNKNOWN_MODULE;
    endModule(l, mod);
    return modid;
}

int sceKernelUnloadModule(SceUID modid) {
    HH_API("sceKernelUnloadModule");
    int r = unloadProgramModule(loader(), modid);
    return HH_RET(r, modid);
}

static SceUID loadStartFile(Loader &l, const char *filename) {
    SceUID id = loadFile(l, filename);
    if (id >= 0) startModule(l, l.find(id), true);
    return id;
}

SceUID pspSdkLoadStartModule(const char *filename, int mpid) {
    HH_API("pspSdkLoadStartModule");
    SceUID r = loadStartFile(loader(), filename);
    return HH_RET(r, filename, mpid);
}

} // extern "C"
