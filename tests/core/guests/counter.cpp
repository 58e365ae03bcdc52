// A module for the loader's tests: module_start answers how many times this
// copy of the module has started. Built twice, once as a module only one copy
// of may be loaded.
#include <pspkernel.h>
#include <pspmoduleinfo.h>

#ifdef CORE_SINGLE_LOAD
PSP_MODULE_INFO("CoreSingle", PSP_MODULE_SINGLE_LOAD, 1, 0);
#else
PSP_MODULE_INFO("CoreCounter", 0, 1, 0);
#endif

static int g_starts = 0;

extern "C" int module_start(SceSize, void *) { return ++g_starts; }
